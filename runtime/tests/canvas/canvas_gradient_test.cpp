/*
 * Checks how gradients become rows of texels in a shared atlas, how stops are sampled on the CPU,
 * and that the drawn result agrees with that sampling. A ramp is requested from the painter while
 * a frame is open and the painter's state points at valid paint data; it comes back as a row, a
 * texel range and the coordinates t0 and t1. The pixel test then draws with such a ramp through a
 * paint op and uses GradientStops as its reference.
 */
#include "core/gl/platform/gl_context.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/canvas_gradient.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/paint_script_layer.h"

#include "support/gl_pixel_target.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Holds an open frame on a root of 200 by 100 for tests that need ramps but draw nothing. Each
// test calls begin() first, since TearDown() ends the frame that begin() opened.
class Ramps : public ::testing::Test {
protected:
    Canvas canvas;
    Canvas::Root root;
    ItemPaintData data;
    CanvasPaintScript* script = nullptr;

    void begin(int32_t maxSize)
    {
        root.setSize(200, 100);
        script = canvas.recorder().beginFrame(&root, KRecti{0, 0, 200, 100});
        data.target = script->rootTarget()->world;
        data.transform = data.target->projection;
        canvas.recorder().painter().state = &data;
        // Requested before the first gradient, so that the ramps of the test meet this size limit.
        script->gradientAtlases(maxSize);
    }
    void TearDown() override
    {
        canvas.recorder().endFrame();
        // The state points into this fixture, so it is cleared before the fixture goes away.
        canvas.recorder().painter().state = nullptr;
    }
    const std::vector<std::pair<float, Color>> blackToWhite = {
        {0, Color::fromRgbF(0, 0, 0, 1)}, {1, Color::fromRgbF(1, 1, 1, 1)}};
};

} // namespace

TEST_F(Ramps, RampsShareRowsAndAreCutToTheTextureSize)
{
    begin(4096);
    GradientRamp a, b;
    ASSERT_TRUE(canvas.recorder().painter().linearGradient(a, KRect(0, 0, 100, 10), blackToWhite, {0, 0}, {100, 0}));
    ASSERT_TRUE(canvas.recorder().painter().linearGradient(b, KRect(0, 20, 100, 30), blackToWhite, {0, 20}, {100, 20}));
    EXPECT_EQ(a.atlas, b.atlas);
    EXPECT_EQ(a.row, 0);
    EXPECT_EQ(b.row, 0);
    EXPECT_EQ(a.texelBegin, 1);
    EXPECT_EQ(a.texelEnd, 101);
    // A ramp takes its length plus a border texel at either end, and texelEnd is exclusive. The
    // first uses 0 to 101, with its colours in 1 to 100; the second has its border at 102, its
    // colours in 103 to 202 and its last border at 203, which makes the fill 204.
    EXPECT_EQ(b.texelBegin, 103);
    EXPECT_EQ(b.texelEnd, 203);
    EXPECT_FLOAT_EQ(a.t0, 0);
    EXPECT_FLOAT_EQ(a.t1, 1);
    EXPECT_EQ(a.atlas->fill()[0], 204);
    // Borders carry the colours at the ends; texel 50 of the ramp is mid grey.
    const std::vector<uint32_t> texels = a.atlas->texels();
    ASSERT_EQ(texels.size(), 204u);
    EXPECT_EQ(texels[0], 0xFF000000u);
    EXPECT_EQ(texels[101], 0xFFFFFFFFu);
    EXPECT_EQ(texels[102], 0xFF000000u); // the second ramp's first border
    // Index 51 is ramp texel 50 after the border, about halfway: 0.5 * 255 is 127.5.
    EXPECT_NEAR(int(texels[51] & 0xFF), 128, 2);
    EXPECT_EQ(script->gradientAtlasesIfAny()->atlases().size(), 1u);
}

TEST_F(Ramps, LongRampsAreCutAndClippedOnesCoverTheirVisibleSpan)
{
    begin(64);
    GradientRamp cut;
    ASSERT_TRUE(canvas.recorder().painter().linearGradient(cut, KRect(0, 0, 100, 10), blackToWhite, {0, 0}, {100, 0}));
    // The 100 units are squeezed into 64 texels less the two borders.
    EXPECT_EQ(cut.texelEnd - cut.texelBegin, 62);
    // A second one does not fit row 0 (64 texels): a new row.
    GradientRamp next;
    canvas.recorder().painter().linearGradient(next, KRect(0, 0, 10, 10), blackToWhite, {0, 0}, {10, 0});
    EXPECT_EQ(next.row, 1);
    // The value follows the two rows in use, not the 64 texels in row 0.
    EXPECT_EQ(next.atlas->width(), 2);
}

TEST_F(Ramps, ClippedAndEmptySpans)
{
    begin(4096);
    // An item 10,000 units wide on a root of 200 pixels: the visible span only.
    GradientRamp wide;
    ASSERT_TRUE(
        canvas.recorder().painter().linearGradient(wide, KRect(0, 0, 10000, 10), blackToWhite, {0, 0}, {10000, 0}));
    EXPECT_EQ(wide.texelEnd - wide.texelBegin, 200);
    EXPECT_FLOAT_EQ(wide.t0, 0);
    // t counts in visible spans: the gradient's end at 10,000 lies 10,000 / 200 = 50 spans from
    // its start, and the part on the root runs from 0 to 1.
    EXPECT_FLOAT_EQ(wide.t1, 50);
    // Start equal to end: one texel of the colour at min, nothing infinite.
    GradientRamp point;
    ASSERT_TRUE(
        canvas.recorder().painter().linearGradient(point, KRect(0, 0, 50, 50), blackToWhite, {10, 10}, {10, 10}));
    EXPECT_EQ(point.texelEnd - point.texelBegin, 1);
    EXPECT_TRUE(std::isfinite(point.t0) && std::isfinite(point.t1));
    // A zero-length gradient has no direction to divide by, so the matrix made from its ramp is
    // checked for infinities as well.
    const Matrix4 m = CanvasPainter::gradientTransform(point);
    const _Vector2<float> tc = m.map({30, 40});
    EXPECT_TRUE(std::isfinite(tc.x) && std::isfinite(tc.y));
    // A bounds rectangle outside the root: no visible span, one texel.
    GradientRamp hidden;
    ASSERT_TRUE(
        canvas.recorder().painter().linearGradient(hidden, KRect(500, 0, 600, 10), blackToWhite, {500, 0}, {600, 0}));
    EXPECT_EQ(hidden.texelEnd - hidden.texelBegin, 1);
    GradientRamp bad;
    // A NaN coordinate yields a null result instead of a ramp.
    EXPECT_EQ(
        canvas.recorder().painter().linearGradient(bad, KRect(0, 0, 10, 10), blackToWhite, {NAN, 0}, {10, 0}), nullptr);
}

TEST(GradientStopsSampling, InterpolatesClampsAndStepsThroughStops)
{
    const GradientStops stops =
        GradientStops::fromRelative({{1, Color::fromRgbF(0, 0, 1, 1)}, {0, Color::fromRgbF(1, 0, 0, 1)},
                                        {0.5f, Color::fromRgbF(0, 1, 0, 0.5f)}, {NAN, Color::fromRgbF(1, 1, 1, 1)}},
            200);
    // The input is out of order and has a NaN position. That stop is dropped, the rest are sorted,
    // and their positions are scaled by 200 to 0, 100 and 200.
    ASSERT_EQ(stops.stops().size(), 3u);
    // Positions before the first stop take its colour. Opaque red reads 0xFF0000FF, so red is the
    // low byte and alpha the high one.
    EXPECT_EQ(stops.premultipliedAt(-5), 0xFF0000FFu);
    const uint32_t mid = stops.premultipliedAt(100); // half-transparent green, premultiplied
    EXPECT_EQ(mid & 0xFF00FFu, 0u);
    EXPECT_NEAR(int((mid >> 8) & 0xFF), 128, 1);
    EXPECT_NEAR(int(mid >> 24), 128, 1);
    EXPECT_EQ(stops.premultipliedAt(500), 0xFFFF0000u);
    EXPECT_FLOAT_EQ(stops.nextStop(0), 100);
    // The search is strictly past the given position: from 100 it gives 200, and past the last
    // stop FLT_MAX.
    EXPECT_FLOAT_EQ(stops.nextStop(100), 200);
    EXPECT_EQ(stops.nextStop(200), FLT_MAX);
}

namespace {

// What the draw callback needs, handed over as a raw pointer. The test keeps ownership and must
// keep it alive until the frame has run.
struct GradientPayload {
    GradientRamp ramp;
    GLBufferRef vertices;
    GLIndexRange indices;
};

void drawGradientOp(GLStateCache* gl, const ItemPaintData& state, void* payload)
{
    // The cast is unchecked: an op with this callback must carry a GradientPayload.
    auto* p = static_cast<GradientPayload*>(payload);
    CanvasPainter::drawGradient(gl, state, p->ramp, p->vertices, p->indices);
}

} // namespace

TEST(GradientPixels, RampsMatchACpuSamplingOfTheStops)
{
    ASSERT_TRUE(pixelTestContext());
    auto canvas = std::make_unique<Canvas>();
    ASSERT_TRUE(canvas->gl().setupGL(pixelTestContext()));
    const int w = 120, h = 80;
    GLPixelTarget target(w, h);
    Canvas::Root root;
    root.setSize(float(w), float(h));
    CanvasPaintScript* script = canvas->recorder().beginFrame(&root, KRecti{0, 0, w, h});
    ItemPaintData data;
    data.target = script->rootTarget()->world;
    data.transform = data.target->projection;
    CanvasPainter& painter = canvas->recorder().painter();
    painter.state = &data;
    const std::vector<std::pair<float, Color>> stops = {{0, Color::fromRgbF(1, 0, 0, 1)},
        {0.3f, Color::fromRgbF(0, 0.8f, 0.2f, 1)}, {1, Color::fromRgbF(0.1f, 0.2f, 1, 1)}};
    // A diagonal gradient over the whole target, and a second ramp first so
    // that this one does not start at texel 0.
    GradientRamp warmUp;
    painter.linearGradient(warmUp, KRect(0, 0, 30, 10), stops, {0, 0}, {30, 0});
    GradientPayload* payload = new GradientPayload;
    const _Vector2<float> start{10, 5}, end{100, 70};
    ASSERT_TRUE(painter.linearGradient(payload->ramp, KRect(0, 0, float(w), float(h)), stops, start, end));
    // Four corners of three floats each; the indices below form two triangles that share the edge
    // between corners 1 and 2.
    const float vertices[12] = {0, 0, 1, float(w), 0, 1, 0, float(h), 1, float(w), float(h), 1};
    const uint16_t indices[6] = {0, 1, 2, 1, 2, 3};
    payload->vertices = canvas->recorder().appendVertexBytes(vertices, sizeof vertices);
    payload->indices = canvas->recorder().appendIndices(indices, sizeof indices, 6);
    PaintOp* op = painter.addOp();
    ASSERT_TRUE(op);
    op->kind = PaintOp::Draw;
    op->state = data;
    op->setDrawCallback(drawGradientOp);
    op->payload = payload;
    script->closeTarget(script->rootTarget());
    // The paint data is a local of this test, so the painter must not keep pointing at it.
    painter.state = nullptr;
    std::unique_ptr<CanvasPaintScript> frame = canvas->recorder().endFrame();
    canvas->gl().executeGL(nullptr, frame.get());
    const PixelImage image = target.read();
    // The frame goes first, because its op still holds the payload pointer.
    frame.reset();
    delete payload;

    const float dx = end.x - start.x, dy = end.y - start.y, length = std::sqrt(dx * dx + dy * dy);
    const GradientStops sampled = GradientStops::fromRelative(stops, length);
    int worst = 0;
    for (int y = 1; y < h - 1; ++y) {
        for (int x = 1; x < w - 1; ++x) {
            // Projects the pixel's centre onto the gradient line, giving a distance from the start
            // in pixels, the unit the stops were scaled to. The length is sqrt(90 * 90 + 65 * 65),
            // about 111; pixel (10, 5) gives (45 + 32.5) / 111, about 0.7, while pixel (1, 1)
            // gives about -8.9 and clamps to the first stop.
            const float t = (dx * (float(x) + 0.5f - start.x) + dy * (float(y) + 0.5f - start.y)) / length;
            const uint32_t expected = sampled.premultipliedAt(t);
            const uint32_t actual = image.at(x, y);
            // Compares the four 8-bit channels one by one; worst keeps the largest difference over
            // all pixels tested.
            for (int k = 0; k < 32; k += 8)
                worst = std::max(worst, std::abs(int((expected >> k) & 0xFF) - int((actual >> k) & 0xFF)));
        }
    }
    // Within 1 per channel, but for the texel quantisation of the ramp.
    EXPECT_LE(worst, 2);
}
