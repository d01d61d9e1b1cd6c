/*
 * Checks box shadows at three levels: the numeric helpers for sigma, radius and bounds, the draw
 * operations recorded for a box, and the painted pixels. The recording tests keep one frame open
 * from SetUp to TearDown, draw through the recorder's painter, then inspect the last operation and
 * its vertices. The DropShadow test does the same through an item extension attached to a
 * rectangle. The pixel test needs a GL context and compares a painted frame with an analytic
 * Gaussian.
 */
#include "runtime/effects/box_shadow.h"

#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/effects/drop_shadow.h"
#include "runtime/items/rectangle.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/paint_script_layer.h"

#include "support/effect_scene.h"
#include "support/gl_pixel_target.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// A frame of a 200 x 200 root being recorded.
class BoxShadowRecording : public ::testing::Test {
protected:
    Canvas canvas;
    Canvas::Root root;
    ItemPaintData data;
    CanvasPaintScript* script = nullptr;

    void SetUp() override
    {
        root.setSize(200, 200);
        root.setScale(1);
        script = canvas.recorder().beginFrame(&root, KRecti{0, 0, 200, 200});
        data.target = script->rootTarget()->world;
        data.transform = data.target->projection;
        canvas.recorder().painter().state = &data;
    }
    void TearDown() override
    {
        canvas.recorder().endFrame();
        // The painter outlives data, which is destroyed before the canvas, so its pointer to data
        // is cleared here.
        canvas.recorder().painter().state = nullptr;
    }
    // The shadow operation: the last one recorded since an index, if any.
    const ShadowDraw* shadow(int32_t since)
    {
        if (script->opCount() <= since)
            return nullptr;
        // The payload is cast unchecked, so the last operation must be a ShadowDraw. The ring is
        // recorded after the interior, which makes it the one found here.
        return static_cast<const ShadowDraw*>(script->lastOp()->payload);
    }
    std::vector<float> positions(const ShadowDraw& p, int count)
    {
        // Vertices are read as tightly packed x, y pairs starting at the operation's offset in the
        // frame's shared vertex data; 8 vertices give 16 floats.
        std::vector<float> out(size_t(count) * 2);
        std::memcpy(
            out.data(), canvas.recorder().vertexData().bytes() + p.vertices.byteOffset, out.size() * sizeof(float));
        return out;
    }
};

TEST_F(BoxShadowRecording, DefaultsMakeARingAroundASolidInterior)
{
    const int32_t before = script->opCount();
    drawBoxShadow(canvas.recorder().painter(), KRect(0, 0, 100, 50), Color(0), 0, 0, 0, 5, 0);
    EXPECT_EQ(script->opCount() - before, 2); // interior, then the ring
    const ShadowDraw* ring = shadow(before);
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->sigma, 2.5f);
    EXPECT_EQ(ring->radius, 0.0f);
    EXPECT_EQ(ring->indices.count, 24);
    const std::vector<float> v = positions(*ring, 8);
    // Blur 5 gives sigma 2.5, and the ring reaches 3 sigma = 7.5 to both sides of each edge: the
    // outer corners come first, then the inner ones. On the right that is 100 + 7.5 and 100 - 7.5.
    const float expected[16] = {
        -7.5f, -7.5f, 107.5f, -7.5f, -7.5f, 57.5f, 107.5f, 57.5f, 7.5f, 7.5f, 92.5f, 7.5f, 7.5f, 42.5f, 92.5f, 42.5f};
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(v[size_t(i)], expected[i]) << i;
}

TEST_F(BoxShadowRecording, SigmaRadiusAndEmptyBoxes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Zero, negative and NaN blur all fall back to a small positive sigma.
    EXPECT_EQ(boxShadowSigma(0), 0.1f);
    EXPECT_EQ(boxShadowSigma(-4), 0.1f);
    EXPECT_EQ(boxShadowSigma(nan), 0.1f);
    // The last two arguments are the size after spreading. With a spread above the radius the
    // corner grows by less than the spread: 10 + 20 * (1 - (1 - 10/20)^3) = 27.5. In the next case
    // the spread is below the radius and is added whole, 10 + 5.
    EXPECT_EQ(boxShadowRadius(10, 20, 140, 90), 27.5f);
    EXPECT_EQ(boxShadowRadius(10, 5, 110, 60), 15.0f);
    // A square corner stays square whatever the spread.
    EXPECT_EQ(boxShadowRadius(0, 20, 140, 90), 0.0f);
    // The radius is capped at half the shorter side, 30 / 2.
    EXPECT_EQ(boxShadowRadius(40, 0, 60, 30), 15.0f);

    // A spread of -60 takes 120 off a side of 100, leaving nothing to draw; offsets or spreads
    // that aren't finite must record nothing either.
    const struct {
        float dx, spread;
    } nothing[] = {{0, -60}, {nan, 0}, {std::numeric_limits<float>::infinity(), 0}, {0, nan}};
    for (const auto& c : nothing) {
        const int32_t before = script->opCount();
        drawBoxShadow(canvas.recorder().painter(), KRect(0, 0, 100, 100), Color(0), 0, c.dx, 0, 5, c.spread);
        EXPECT_EQ(script->opCount(), before) << c.dx << " " << c.spread;
        EXPECT_TRUE(boxShadowBounds(KRect(0, 0, 100, 100), c.dx, 0, 5, c.spread).isEmpty());
    }
    const KRect bounds = boxShadowBounds(KRect(0, 0, 100, 50), 4, -2, 5, 3);
    EXPECT_FLOAT_EQ(bounds.x0, 4 - 3 - 7.5f);
    EXPECT_FLOAT_EQ(bounds.y1, 50 - 2 + 3 + 7.5f);

    // A box too small for an interior is one quad; a rounded one takes the
    // rounded program.
    const int32_t before = script->opCount();
    // Insetting 7.5 from both sides needs more than the 10 available, so there is no interior to
    // separate out.
    drawBoxShadow(canvas.recorder().painter(), KRect(0, 0, 10, 10), Color(0), 4, 0, 0, 5, 0);
    EXPECT_EQ(script->opCount() - before, 1);
    const ShadowDraw* quad = shadow(before);
    ASSERT_TRUE(quad);
    EXPECT_EQ(quad->indices.count, 6);
    EXPECT_EQ(quad->radius, 4.0f);
}

TEST_F(BoxShadowRecording, TheExtensionReadsItsItem)
{
    RootedItems items;
    auto* box = items.make<KRectangle>();
    box->setWidth(100);
    box->setHeight(50);
    box->setRadius(10);
    auto* shade = items.make<DropShadow>();
    ASSERT_TRUE(shade->attach(box));
    EXPECT_TRUE(DropShadow::hasShadow(box));
    EXPECT_EQ(shade->blurRadius(), 5.0f);
    EXPECT_EQ(shade->opacity(), 0.5f);
    // The 100 x 50 box becomes 140 x 90 with radius 10 and spread 20, hence the 27.5 expected
    // below.
    shade->setSpreadRadius(20);
    canvas.recorder().painter().item = box;
    const struct {
        float opacity;
        int alpha;
    } cases[] = {{0.5f, 127}, {2, 255}, {-1, 0}}; // Color::withOpacity truncates
    for (const auto& c : cases) {
        shade->setOpacity(c.opacity);
        const int32_t before = script->opCount();
        shade->paintShadow(canvas.recorder().painter());
        const ShadowDraw* ring = shadow(before);
        // At opacity -1 the alpha is 0, yet the operation is still recorded; only disabling the
        // extension stops it.
        ASSERT_TRUE(ring) << c.opacity;
        EXPECT_EQ(Color(ring->color).alpha(), c.alpha) << c.opacity;
        EXPECT_EQ(ring->radius, 27.5f);
    }
    shade->setEnabled(false);
    const int32_t before = script->opCount();
    shade->paintShadow(canvas.recorder().painter());
    EXPECT_EQ(script->opCount(), before);
    // Translucent, the item and its shadows are one group even when the only
    // shadow is off (no folding of the item's opacity into one draw).
    EXPECT_EQ(canvas.paintMode(box, 1), 0);
    EXPECT_EQ(canvas.paintMode(box, 0.5f), 0x06);
    canvas.recorder().painter().item = nullptr;
    items.release();
}

// The square program against the box blurred by a Gaussian: the product of
// two erf differences.
TEST(BoxShadowPixels, SquareShadowsMatchTheErfBox)
{
    ASSERT_TRUE(pixelTestContext());
    Canvas canvas;
    ASSERT_TRUE(canvas.gl().setupGL(pixelTestContext()));
    RootedItems items;
    Canvas::Root root;
    constexpr int W = 120, H = 80;
    root.setSize(W, H);
    root.setScale(1);
    auto* top = items.make<KRectangle>();
    top->setWidth(W);
    top->setHeight(H);
    top->setColor(Color(0xFFFFFFu));
    auto* box = items.make<KRectangle>();
    box->setContainer(top);
    box->setX(30);
    box->setY(20);
    box->setWidth(60);
    box->setHeight(40);
    box->setColor(Color(0xFFFFFFu));
    auto* shade = items.make<DropShadow>();
    shade->attach(box);
    shade->setBlurRadius(12);
    shade->setOpacity(1);
    shade->setX(3);
    root.setItem(top);
    const PixelImage image = paintFrame(canvas, root, W, H);
    root.setItem(nullptr);
    items.release();

    const double sigma = 6;
    // Fraction of a one-dimensional Gaussian centred on p that falls between lo and hi. The
    // two-dimensional blur of a box is the product of both axes.
    auto axis = [sigma](double p, double lo, double hi) {
        const double k = 1 / (std::sqrt(2.0) * sigma);
        return 0.5 * (std::erf((hi - p) * k) - std::erf((lo - p) * k));
    };
    int worst = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool inside = x >= 30 && x < 90 && y >= 20 && y < 60;
            if (inside)
                continue; // the box covers it
            // Pixels are sampled at their centres, and the x range is the box's 30 to 90 moved by
            // the offset of 3. At pixel (92, 40) coverage is about 0.533, so black over white
            // gives about 119.
            const double coverage = axis(x + 0.5, 33, 93) * axis(y + 0.5, 20, 60);
            const int expected = int(std::lround(255 * (1 - coverage)));
            const int actual = int(image.at(x, y) & 0xFF);
            worst = std::max(worst, std::abs(actual - expected));
        }
    EXPECT_LE(worst, 3);
}

} // namespace
