/*
 * Checks the blur pass that a GaussianBlur1D records: its sigma, quad, texture coordinates and
 * sampling step. Each test calls begin() to build the items and open a frame, sets properties on
 * the blur, then calls paint() and reads the recorded pass. Tests that need several frames call
 * TearDown() and begin() again between them. Nothing is executed on GL; only recorded data is
 * inspected.
 */
#include "runtime/effects/gaussian_blur_1d.h"

#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/items/shader_source.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/draw_ops/blur_pass.h"
#include "runtime/paint/paint_script_layer.h"

#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <optional>

namespace {

// A frame of a 200 x 100 root recording a blur of a 60 x 40 picture's
// capture; the blur item is 100 x 50.
class GaussianBlur1DPainting : public ::testing::Test {
protected:
    Canvas canvas;
    Canvas::Root root;
    ItemPaintData data;
    CanvasPaintScript* script = nullptr;
    // The three pointers below come from here and are made anew by each begin().
    RootedItems items;
    Item* picture = nullptr;
    ShaderEffectSource* source = nullptr;
    GaussianBlur1D* blur = nullptr;

    void begin(float scale)
    {
        root.setSize(200, 100);
        root.setScale(scale);
        picture = items.make();
        picture->setWidth(60);
        picture->setHeight(40);
        root.setItem(picture);
        source = items.make<ShaderEffectSource>();
        source->setSourceItem(picture);
        blur = items.make<GaussianBlur1D>();
        blur->setWidth(100);
        blur->setHeight(50);
        blur->setSource(source);
        // The frame rectangle is in scaled pixels, while the item sizes above stay in units.
        script = canvas.recorder().beginFrame(&root, KRecti{0, 0, int(200 * scale), int(100 * scale)});
        data.target = script->rootTarget()->world;
        data.transform = data.target->projection;
        canvas.recorder().painter().state = &data;
        canvas.recorder().painter().item = blur;
    }
    void TearDown() override
    {
        // The first direct call in a loop comes before any frame exists. The pointer is not
        // cleared afterwards, so begin() must follow a direct call before TearDown() runs again.
        if (script)
            canvas.recorder().endFrame();
        canvas.recorder().painter().state = nullptr;
        canvas.recorder().painter().item = nullptr;
        root.setItem(nullptr);
        items.release();
    }
    // The pass the blur recorded, if any.
    const BlurPassDraw* paint()
    {
        const int32_t before = script->opCount();
        blur->paint(canvas.recorder().painter());
        // An unchanged count means the blur drew nothing; otherwise the last operation is taken to
        // be its pass.
        if (script->opCount() == before)
            return nullptr;
        return static_cast<const BlurPassDraw*>(script->lastOp()->payload);
    }
    std::vector<CanvasPainter::TexturedVertex> vertices(const BlurPassDraw& pass)
    {
        // A pass has four corners; the tests use index 1 as the top left and index 2 as the bottom
        // right.
        std::vector<CanvasPainter::TexturedVertex> out(4);
        std::memcpy(out.data(), canvas.recorder().vertexData().bytes() + pass.vertices.byteOffset, sizeof(out[0]) * 4);
        return out;
    }
};

TEST_F(GaussianBlur1DPainting, SigmaIsTheRoundedRadiusTimesTheCaptureScale)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float scale, radius;
        // The radius is rounded before scaling: at scale 2, 0.4 rounds to 0 and draws nothing,
        // while 0.6 rounds to 1 and gives sigma 2. A half rounds up, 4.5 to 5, and 200 is capped
        // at the maximum.
        std::optional<float> sigma; // none: nothing drawn
    } cases[] = {{2, 0.4f, {}}, {2, 0.6f, 2.f}, {1, 0, {}}, {1, 5, 5.f}, {1, 4.5f, 5.f}, {1, nan, {}}, {1, inf, {}},
        {1, -3, {}}, {1, 200, GaussianBlurMaxSigma}};
    for (const auto& c : cases) {
        TearDown();
        begin(c.scale);
        blur->setBlurRadius(c.radius);
        const BlurPassDraw* pass = paint();
        ASSERT_EQ(pass != nullptr, c.sigma.has_value()) << c.radius << " at " << c.scale;
        if (pass) {
            EXPECT_EQ(pass->shader->description->sigma, *c.sigma) << c.radius << " at " << c.scale;
        }
    }
}

TEST_F(GaussianBlur1DPainting, NoSourceDrawsNothing)
{
    begin(1);
    blur->setBlurRadius(5);
    // Has to come after begin(), which assigns a source.
    blur->setSource(nullptr);
    EXPECT_EQ(paint(), nullptr);
}

TEST_F(GaussianBlur1DPainting, TheSampleRadiusGrowsTheQuadAlongTheAxisOnly)
{
    for (int32_t direction : {GaussianBlur1D::Horizontal, GaussianBlur1D::Vertical}) {
        TearDown();
        begin(1);
        blur->setBlurRadius(5);
        blur->setBlurDirection(direction);
        blur->setIncludeSampleRadius(true);
        const BlurPassDraw* pass = paint();
        ASSERT_TRUE(pass);
        const auto v = vertices(*pass);
        const bool h = direction == GaussianBlur1D::Horizontal;
        // Radius 5 adds a margin of 12 at both ends of the blurred axis: 100 wide becomes -12 to
        // 112, and 50 high becomes -12 to 62.
        EXPECT_FLOAT_EQ(v[1].x, h ? -12 : 0);
        EXPECT_FLOAT_EQ(v[1].y, h ? 0 : -12);
        EXPECT_FLOAT_EQ(v[2].x, h ? 112 : 100);
        EXPECT_FLOAT_EQ(v[2].y, h ? 50 : 62);
        // The margin in texture units is measured with the item's size.
        EXPECT_FLOAT_EQ(v[1].u, h ? -12.0f / 100 : 0);
        EXPECT_FLOAT_EQ(v[2].v, h ? 1 : 1 + 12.0f / 50);
        // The step, unlike the margin, is measured with the 60 x 40 capture: one texel along the
        // blurred axis and 0 across it.
        EXPECT_FLOAT_EQ(pass->texelStep[0], h ? 1.0f / 60 : 0);
        EXPECT_FLOAT_EQ(pass->texelStep[1], h ? 0 : 1.0f / 40);
    }
}

TEST_F(GaussianBlur1DPainting, OnlyTheAssignedSourceEdgesMove)
{
    begin(1);
    blur->setBlurRadius(3);
    blur->setSourceWidth(30);
    auto v = vertices(*paint());
    EXPECT_FLOAT_EQ(v[1].u, 0);
    // The source rectangle is in the picture's units: 30 of 60 gives 0.5, and the height, never
    // assigned, still reaches 1.
    EXPECT_FLOAT_EQ(v[2].u, 0.5f);
    EXPECT_FLOAT_EQ(v[2].v, 1);

    TearDown();
    begin(1);
    blur->setBlurRadius(3);
    blur->setSourceX(15);
    v = vertices(*paint());
    // Only the left edge moves, to 15 / 60; the right edge stays at 1 instead of shifting along
    // with it.
    EXPECT_FLOAT_EQ(v[1].u, 0.25f);
    EXPECT_FLOAT_EQ(v[2].u, 1);

    // A width given as 0 counts: the rectangle is empty, not the whole.
    TearDown();
    begin(1);
    blur->setBlurRadius(3);
    blur->setSourceWidth(0);
    v = vertices(*paint());
    EXPECT_FLOAT_EQ(v[2].u, 0);
}

} // namespace
