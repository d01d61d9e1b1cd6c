/*
 * Draws a table of fills and strokes twice, through NVGPainter into a GL pixel target and through
 * cairo into an image surface, then compares the images byte by byte. A case is a list of path
 * steps with stroke settings, and both painters replay it with the same colour and scale. The
 * canvas sits in one shared pointer that is filled on demand and emptied by a gtest listener when
 * a test ends, so the cases of one test share a canvas and its GL setup.
 */
#include "core/gl/platform/gl_context.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/nvg_painter.h"
#include "runtime/paint/paint_script_layer.h"

#include "support/cairo_image.h"
#include "support/gl_pixel_target.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A path both painters draw: move, line, cubic and close steps.
struct Step {
    // Both replay loops treat a letter other than M, L or C as a close step.
    char kind; // 'M', 'L', 'C', 'Z'
    // M and L read the first two numbers as a point; C reads all six as two control points and the
    // end point.
    float v[6];
};
using Shape = std::vector<Step>;

// Width, cap and join are read only when stroke is true, so fill cases leave them 0. Cap and join
// hold NVGPainter constants, which paintCairo translates to cairo's.
struct VectorCase {
    const char* name;
    Shape shape;
    bool stroke;
    float width;
    int32_t cap;
    int32_t join;
};

Shape star(float cx, float cy, float r)
{
    Shape s;
    for (int i = 0; i < 5; i++) {
        // Each step turns 144 degrees from the top point, skipping one tip, so the five lines
        // cross. The middle is wound twice: the non-zero rule fills it, where even-odd would leave
        // a hole.
        const double a = -M_PI / 2 + i * 4 * M_PI / 5;
        s.push_back({i == 0 ? 'M' : 'L', {float(cx + r * std::cos(a)), float(cy + r * std::sin(a))}});
    }
    s.push_back({'Z', {}});
    return s;
}

Shape circle(float cx, float cy, float r)
{
    // The usual control point distance for a quarter circle drawn as one cubic; for radius 17.3 it
    // is about 9.55.
    const float k = 0.5522848f * r;
    return {{'M', {cx - r, cy}}, {'C', {cx - r, cy + k, cx - k, cy + r, cx, cy + r}},
        {'C', {cx + k, cy + r, cx + r, cy + k, cx + r, cy}}, {'C', {cx + r, cy - k, cx + k, cy - r, cx, cy - r}},
        {'C', {cx - k, cy - r, cx - r, cy - k, cx - r, cy}}, {'Z', {}}};
}

const Shape concave = {{'M', {8, 8}}, {'L', {56, 8}}, {'L', {56, 40}}, {'L', {32, 20}}, {'L', {8, 40}}, {'Z', {}}};
const Shape zigzag = {{'M', {8, 36}}, {'L', {22, 10}}, {'L', {36, 36}}, {'L', {50, 12}}};
const Shape curve = {{'M', {8, 36}}, {'C', {20, 0, 44, 48, 56, 12}}};

std::vector<VectorCase> cases()
{
    using C = NVGPainter::LineCap;
    using J = NVGPainter::LineJoin;
    return {
        {"convex-fill", circle(32, 24, 17.3f), false, 0, 0, 0},
        {"concave-fill", concave, false, 0, 0, 0},
        {"self-intersecting-fill", star(32, 25, 20), false, 0, 0, 0},
        {"butt-miter-10", zigzag, true, 10, C::Butt, J::Miter},
        {"square-bevel-10", zigzag, true, 10, C::Square, J::Bevel},
        {"round-round-10", zigzag, true, 10, C::Round, J::Round},
        {"butt-miter-1", zigzag, true, 1, C::Butt, J::Miter},
        {"round-round-1", curve, true, 1, C::Round, J::Round},
        {"butt-miter-0.5", zigzag, true, 0.5f, C::Butt, J::Miter},
        {"closed-stroke-4", star(32, 25, 18), true, 4, C::Butt, J::Miter},
    };
}

std::unique_ptr<Canvas> pixelCanvas;

// Destroys the canvas as each test ends, so that it does not live on until static destruction.
// Resetting an empty pointer does nothing, so tests that never made a canvas are unaffected.
struct PixelCanvasReset : ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { pixelCanvas.reset(); }
};

Canvas& setUpCanvas()
{
    static bool listening = false;
    // Append hands the listener to gtest, which deletes it; the flag keeps later calls from adding
    // another.
    if (!listening) {
        ::testing::UnitTest::GetInstance()->listeners().Append(new PixelCanvasReset);
        listening = true;
    }
    if (!pixelCanvas) {
        pixelCanvas = std::make_unique<Canvas>();
        // ASSERT macros need a void function, so a failed setup is only recorded here and the
        // canvas is returned all the same.
        EXPECT_TRUE(pixelCanvas->gl().setupGL(pixelTestContext()));
    }
    return *pixelCanvas;
}

const float Red = 0.15f, Green = 0.3f, Blue = 0.7f;

// Records one frame holding a single path, executes it and reads the pixels back. Sizes are in
// item units: 64 x 48 at scale 2 gives a 128 x 96 target.
PixelImage paintVector(int w, int h, float scale, const VectorCase& c)
{
    Canvas& canvas = setUpCanvas();
    const int pw = int(std::lround(w * scale)), ph = int(std::lround(h * scale));
    GLPixelTarget target(pw, ph);
    EXPECT_TRUE(target.isComplete());
    Canvas::Root root;
    root.setSize(float(w), float(h));
    root.setScale(scale);
    CanvasPaintScript* script = canvas.recorder().beginFrame(&root, KRecti{0, 0, pw, ph});
    ItemPaintData data;
    data.target = script->rootTarget()->world;
    data.transform = data.target->projection;
    // The painter keeps a pointer to this local, so it has to be cleared before the function
    // returns.
    canvas.recorder().painter().state = &data;
    {
        // The inner scope destroys the NVGPainter while the state is still set and the root target
        // still open.
        NVGPainter p(canvas.recorder().painter());
        for (const Step& s : c.shape) {
            if (s.kind == 'M')
                p.moveTo(s.v[0], s.v[1]);
            else if (s.kind == 'L')
                p.lineTo(s.v[0], s.v[1]);
            else if (s.kind == 'C')
                p.bezierTo(s.v[0], s.v[1], s.v[2], s.v[3], s.v[4], s.v[5]);
            else
                p.closePath();
        }
        if (c.stroke) {
            p.setStrokeColor(Red, Green, Blue, 1);
            p.setStrokeWidth(c.width);
            p.setLineCap(c.cap);
            p.setLineJoin(c.join);
            p.stroke();
        } else {
            p.setFillColor(Red, Green, Blue, 1);
            p.fill();
        }
    }
    script->closeTarget(script->rootTarget());
    canvas.recorder().painter().state = nullptr;
    // endFrame hands over ownership of the recorded frame, which must outlive executeGL; the
    // pixels are read only after that.
    std::unique_ptr<CanvasPaintScript> frame = canvas.recorder().endFrame();
    canvas.gl().executeGL(nullptr, frame.get());
    return target.read();
}

PixelImage paintCairo(int w, int h, float scale, const VectorCase& c)
{
    const int pw = int(std::lround(w * scale)), ph = int(std::lround(h * scale));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t* cr = cairo_create(surface);
    // Scaling comes before the path and the stroke, so it applies to coordinates and line width
    // alike: width 10 at scale 2 covers 20 pixels.
    cairo_scale(cr, scale, scale);
    for (const Step& s : c.shape) {
        if (s.kind == 'M')
            cairo_move_to(cr, s.v[0], s.v[1]);
        else if (s.kind == 'L')
            cairo_line_to(cr, s.v[0], s.v[1]);
        else if (s.kind == 'C')
            cairo_curve_to(cr, s.v[0], s.v[1], s.v[2], s.v[3], s.v[4], s.v[5]);
        else
            cairo_close_path(cr);
    }
    cairo_set_source_rgba(cr, Red, Green, Blue, 1);
    if (c.stroke) {
        cairo_set_line_width(cr, c.width);
        cairo_set_line_cap(cr,
            c.cap == NVGPainter::LineCap::Round        ? CAIRO_LINE_CAP_ROUND
                : c.cap == NVGPainter::LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                       : CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr,
            c.join == NVGPainter::LineJoin::Round       ? CAIRO_LINE_JOIN_ROUND
                : c.join == NVGPainter::LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                        : CAIRO_LINE_JOIN_MITER);
        cairo_set_miter_limit(cr, 10);
        cairo_stroke(cr);
    } else {
        // Stated outright because the star's doubly wound middle depends on the non-zero rule.
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr);
    }
    // The pixels have to be taken before the surface is released below.
    PixelImage image = KivoTest::cairoImage(surface);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return image;
}

struct Difference {
    double mean = 0;
    int max = 0;
};

Difference difference(const PixelImage& a, const PixelImage& b)
{
    Difference d;
    // Images of unequal size cannot be compared by index; 255 in both fields exceeds every bound
    // the test uses.
    if (a.width != b.width || a.height != b.height) {
        d.mean = d.max = 255;
        return d;
    }
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); i++) {
        for (int shift = 0; shift < 32; shift += 8) {
            // Both bytes become int before the subtraction, since an unsigned difference would
            // wrap instead of going negative.
            const int diff = std::abs(int((a.pixels[i] >> shift) & 0xFF) - int((b.pixels[i] >> shift) & 0xFF));
            sum += diff;
            d.max = std::max(d.max, diff);
        }
    }
    // Averages over channels, not pixels: 64 x 48 gives 12288 values, so a mean of 2 allows a sum
    // of 24576.
    d.mean = sum / double(a.pixels.size() * 4);
    return d;
}

} // namespace

// Fills (convex, concave, self-intersecting under the non-zero rule) and
// strokes with every cap and join at widths 0.5, 1 and 10, against cairo
// drawing the same paths at the same scale.
TEST(VectorPixels, PathsMatchCairo)
{
    ASSERT_TRUE(pixelTestContext());
    for (const VectorCase& c : cases()) {
        for (int scale : {1, 2}) {
            const PixelImage ours = paintVector(64, 48, float(scale), c);
            const PixelImage oracle = paintCairo(64, 48, float(scale), c);
            const Difference d = difference(ours, oracle);
            EXPECT_LE(d.mean, 2.0) << c.name << " at scale " << scale;
            // Fill edges are within 48 of the exact coverage everywhere. The
            // strokes' coverage ramps linearly across the strip: at bevel
            // chords and at the joins of lines under two pixels that puts
            // the edge up to about 0.45 px from cairo's (measured up to 108).
            EXPECT_LE(d.max, c.stroke ? 112 : 48) << c.name << " at scale " << scale;
            // Only the variable's presence counts, not its value. Both images are written for
            // every case, passing or not.
            if (std::getenv("KIVO_VECTOR_DUMP")) {
                writePng(std::string("/tmp/vector-") + c.name + "-" + std::to_string(scale) + ".png", ours);
                writePng(std::string("/tmp/vector-") + c.name + "-" + std::to_string(scale) + "-cairo.png", oracle);
            }
        }
    }
}
