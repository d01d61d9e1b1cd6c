/*
 * Runs a small script program whose canvas handler records drawing commands, then turns that one
 * recording into two images: one painted through GL, the other replayed by cairo. The painting
 * happens inside a hook that runs while the program is alive, and both images leave it through a
 * captured result. The test repeats this for each scale and compares the images channel by
 * channel. The polish must come before either image is made, since it is what lets the handler
 * fill the recording.
 */
#include "app/tests/support/project_runner.h"

#include "core/gl/platform/gl_context.h"
#include "runtime/canvas/canvas.h"
#include "runtime/items/item.h"
#include "runtime/items/item_vg.h"
#include "runtime/paint/canvas_gl.h"
#include "vm/object/context.h"

#include "support/cairo_canvas_replay.h"
#include "support/cairo_image.h"
#include "support/gl_pixel_target.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// These repeat the canvas size written out in the script, so a change here needs the same change
// there.
constexpr int Width = 160;
constexpr int Height = 120;

// Fills and strokes of every kind of command a script records: lines,
// curves, arcs both ways and a sector, rectangles, rounded rectangles and
// circles, per-call and state colours (one translucent), widths from 0.5 to
// 9 with each cap and join, and push and pop around a rotation.
const char* const Program = R"(Item as root {
    Canvas {
        width: 160; height: 120
        on update(painter) {
            painter.fillColor = #3366CC
            painter.rect(6, 6, 60, 40)
            painter.fill()
            painter.strokeColor = #202020
            painter.lineWidth = 3
            painter.stroke()
            painter.beginPath()
            painter.roundRect(76, 6, 70, 40, 12)
            painter.fill(#EE442280)
            painter.beginPath()
            painter.circle(40, 80, 24)
            painter.lineWidth = 0.5
            painter.stroke(#000000)
            painter.beginPath()
            painter.moveTo(10, 112)
            painter.lineTo(30, 70)
            painter.lineTo(50, 112)
            painter.lineCap = .Round
            painter.lineJoin = .Round
            painter.lineWidth = 6
            painter.stroke(#22AA44)
            painter.beginPath()
            painter.moveTo(70, 60)
            painter.bezierTo(90, 20, 110, 120, 150, 60)
            painter.lineCap = .Square
            painter.lineJoin = .Bevel
            painter.lineWidth = 9
            painter.stroke(#AA22AA)
            painter.beginPath()
            painter.sector(110, 95, 20, 200, 340)
            painter.fill(#FFAA00)
            painter.beginPath()
            painter.arc(110, 95, 14, 90, 0, direction: .CounterClockwise)
            painter.lineCap = .Butt
            painter.lineJoin = .Miter
            painter.lineWidth = 1
            painter.stroke(#2244AA)
            painter.push()
            painter.translate(140, 95)
            painter.rotate(30)
            painter.fillColor = #CC2020
            painter.beginPath()
            painter.rect(-10, -6, 20, 12)
            painter.fill()
            painter.pop()
            painter.beginPath()
            painter.moveTo(60, 112)
            painter.lineTo(150, 116)
            painter.stroke()
        }
    }
}
)";

struct Painted {
    PixelImage ours;
    PixelImage oracle;
};

Painted paintBoth(float scale)
{
    Painted result;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kivo-canvas-replay-pixels";
    std::filesystem::create_directories(dir);
    const std::filesystem::path main = dir / "App.kivo";
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // run reads it.
    std::ofstream(main) << Program;
    KivoTest::RunOptions options;
    options.mainFile = KString::fromUtf8(main.string());
    // Capturing by reference is sound because runProject is called below, while result and scale
    // still exist.
    options.whenSettled = [&](Context* context) -> int {
        GLContext* gl = pixelTestContext();
        Canvas* canvas = Canvas::instance();
        if (!gl || !canvas || !canvas->gl().setupGL(gl))
            return 1;
        auto* item = static_cast<Item*>(Object::castTo(context->rootObject(), Item::staticMetaObject()));
        auto* drawn =
            item ? static_cast<ItemVG*>(Object::castTo(item->childAt(0), ItemVG::staticMetaObject())) : nullptr;
        // A missing root item also leaves drawn null, so one check covers both casts.
        if (!drawn)
            return 1;
        Canvas::Root* root = canvas->mainRoot();
        root->setItem(item);
        root->setSize(Width, Height);
        root->setScale(scale);
        Object::flushPolish();
        // Both images use these sizes, 320 by 240 at scale 2, so equal indices mean the same
        // pixel.
        const int pw = int(std::lround(Width * scale)), ph = int(std::lround(Height * scale));
        GLPixelTarget target(pw, ph);
        if (!target.isComplete())
            return 1;
        canvas->gl().paintCurrentViewport(root, nullptr);
        result.ours = target.read();
        // Lets go of the program's item once its pixels are read; drawn is still needed below for
        // its size and recording.
        root->setItem(nullptr);

        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
        cairo_t* cr = cairo_create(surface);
        // Scaling comes first so that the clip and the commands are in item units; at scale 2 an
        // unscaled clip would cover only a quarter of the surface.
        cairo_scale(cr, scale, scale);
        cairo_rectangle(cr, 0, 0, drawn->width(), drawn->height());
        // Clipping also clears the current path, so the rectangle does not leak into the first
        // replayed command.
        cairo_clip(cr);
        if (drawn->recording())
            KivoTest::cairoReplay(cr, *drawn->recording());
        result.oracle = KivoTest::cairoImage(surface);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        return 0;
    };
    // EXPECT rather than ASSERT, as the function returns a value. If the hook stops before
    // painting, the caller's check for empty pixels ends the test.
    EXPECT_EQ(KivoTest::runProject(options, stderr), 0);
    return result;
}

} // namespace

// The replay of a recording against cairo executing the same commands: the
// mean channel difference is at most 2/255 at scales 1 and 2.
TEST(CanvasReplayPixels, ReplayMatchesCairoExecutingTheSameCommands)
{
    if (!pixelTestContext())
        GTEST_SKIP() << "no GL context";
    for (const float scale : {1.0f, 2.0f}) {
        const Painted p = paintBoth(scale);
        // Equal sizes are required before the loop, which indexes the oracle by our pixel count.
        ASSERT_EQ(p.ours.width, p.oracle.width);
        ASSERT_EQ(p.ours.height, p.oracle.height);
        ASSERT_FALSE(p.ours.pixels.empty());
        double sum = 0;
        int changed = 0;
        for (size_t i = 0; i < p.ours.pixels.size(); i++) {
            changed += p.oracle.pixels[i] != 0 ? 1 : 0;
            // Compares the four bytes of a packed pixel as signed ints: 0xFF3366CC against
            // 0xFF3165CC adds 0 + 1 + 2 + 0 = 3.
            for (int shift = 0; shift < 32; shift += 8)
                sum += std::abs(int((p.ours.pixels[i] >> shift) & 0xFF) - int((p.oracle.pixels[i] >> shift) & 0xFF));
        }
        // Blank pixels count too: at scale 1 the divisor is 19200 * 4 = 76800, so the limit of 2
        // allows a sum of 153600.
        const double mean = sum / double(p.ours.pixels.size() * 4);
        // The oracle drew something: a blank pair would match trivially.
        EXPECT_GT(changed, int(p.ours.pixels.size() / 5)) << "scale " << scale;
        EXPECT_LE(mean, 2.0) << "scale " << scale;
        // Setting the variable to any value writes both images, even when the expectations above
        // failed, since those do not end the test.
        if (std::getenv("KIVO_VECTOR_DUMP")) {
            const std::string name = "/tmp/canvas-replay-" + std::to_string(int(scale));
            writePng(name + ".png", p.ours);
            writePng(name + "-cairo.png", p.oracle);
            std::fprintf(
                stderr, "scale %g: mean difference %.3f/255 over %d drawn pixels\n", double(scale), mean, changed);
        }
    }
}
