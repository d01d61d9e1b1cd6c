#include "runtime/canvas/canvas_recorder.h"
#include "runtime/controls/apple_segmented.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/gl_work_list.h"

#include "controls/control_painting_fixture.h"
#include "runtime/paint/canvas_gl.h"
#include "support/gl_recorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

const Color Red = Color::fromArgb(0xFFFF0000);
const Color Blue = Color::fromArgb(0xFF0000FF);

class SegmentedLooks : public ControlPainting {
protected:
    // An iOS 12 control of three segments with the middle one selected.
    AppleSegmented* classic(const char* middle, float w = 240, float h = 40)
    {
        auto* c = make<AppleSegmented>(w, h);
        c->setStyle(1);
        c->setTint(Blue);
        for (const char* label : {"A", middle, "C"}) {
            auto* s = items.make<AppleSegmentedSegment>();
            s->setLabel(KString(label));
            c->addSegment(s);
        }
        c->setSelected(1);
        return c;
    }
    // A frame with labels: its glyphs are uploaded before it executes.
    PixelImage paintWithText(float w, float h, const std::function<void(CanvasPainter&)>& paint)
    {
        paint(begin(w, h, 1));
        GLPixelTarget target{int(w), int(h)};
        CanvasGLWorkList work;
        work.glyphUploads = canvas->recorder().glyphCache().takeUploads();
        std::unique_ptr<CanvasPaintScript> recorded = end();
        canvas->gl().uploadFrameGlyphs(nullptr, &work);
        canvas->gl().executeGL(nullptr, recorded.get());
        return target.read();
    }
};

// The stencil and colour-mask calls of an executed frame and its draws
// (quads of 4 vertices, element draws), in order, from the first mark to the
// clip test's return.
std::vector<std::string> stencilSteps(const GLRecorder& gl)
{
    std::vector<std::string> out;
    bool started = false;
    for (const std::string& call : gl.calls()) {
        const bool step = call.rfind("glStencilFunc", 0) == 0 || call.rfind("glStencilOp", 0) == 0 ||
            call.rfind("glColorMask", 0) == 0;
        const bool draw = call.rfind("glDrawElements", 0) == 0;
        const bool quad = call.rfind("glDrawArrays", 0) == 0;
        if (call == "glStencilOp(7680, 7682, 7682)")
            started = true;
        if (started && (step || draw || quad))
            out.push_back(draw ? "draw" : quad ? "quad" : call);
        if (started && call == "glStencilFunc(519, 0, 255)")
            break; // the labels follow
    }
    return out;
}

TEST_F(SegmentedLooks, ASelectedTransparentLabelIsCutOutOfTheFillThroughTheStencil)
{
    AppleSegmented* c = classic("WWW");
    std::vector<std::string> steps;
    {
        GLRecorder gl;
        paintWithText(240, 40, [&](CanvasPainter& p) {
            p.fillRect(KRect(0, 0, 240, 40), Red);
            paintItem(c);
            EXPECT_EQ(script->frameLayers().size(), 1u); // the selected label only
        });
        steps = stencilSteps(gl);
    }
    // KEEP 7680, INCR 7682, DECR 7683, EQUAL 514, ALWAYS 519: the label
    // layer's quad marks, the mesh under the marks, the marks cleared by a
    // fill with colour off, the clip test back.
    const std::vector<std::string> expected = {"glStencilOp(7680, 7682, 7682)", "quad", "glStencilOp(7680, 7680, 7680)",
        "draw", "glStencilFunc(514, 1, 255)", "glStencilOp(7680, 7683, 7683)", "glColorMask(0, 0, 0, 0)", "draw",
        "glColorMask(1, 1, 1, 1)", "glStencilOp(7680, 7680, 7680)", "glStencilFunc(519, 0, 255)"};
    EXPECT_EQ(steps, expected);
}

TEST_F(SegmentedLooks, AnOpaqueLabelColourMakesNoLayerAndIsDrawnOverTheFill)
{
    AppleSegmented* c = classic("WWW");
    c->setLabelColor(Color::fromArgb(0xFFFFFFFF));
    PixelImage image = paintWithText(240, 40, [&](CanvasPainter&) {
        paintItem(c);
        EXPECT_TRUE(script->frameLayers().empty());
    });
    // The label over the fill: light pixels in the selected cell.
    int light = 0;
    for (int y = 12; y < 28; ++y)
        for (int x = 84; x < 156; ++x)
            light += (image.at(x, y) & 0xFF) > 0xA0 && ((image.at(x, y) >> 8) & 0xFF) > 0xA0;
    EXPECT_GT(light, 20);
}

} // namespace
