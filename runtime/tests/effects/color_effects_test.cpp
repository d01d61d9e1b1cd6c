/*
 * Checks the colour effects, the blur effect and the property hints of the effect classes. The
 * colour tests attach effects to a tile of five bars, paint a frame through GL and compare each
 * bar's centre with the same matrix applied on the CPU. The blur tests reuse that fixture with a
 * larger root and a single square, looking at how far colour spreads. The last test needs no
 * canvas and reads only the static property records.
 */
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/effects/blur_effect.h"
#include "runtime/effects/color_matrices.h"
#include "runtime/effects/drop_shadow.h"
#include "runtime/effects/grayscale_effect.h"
#include "runtime/effects/sepia_effect.h"
#include "runtime/effects/tint_effect.h"
#include "runtime/items/rectangle.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/canvas_programs.h"
#include "vm/object/meta_object.h"

#include "support/effect_scene.h"
#include "support/gl_pixel_target.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
// Red is in the high byte here, whereas pixels read back have red in the low byte, so the two are
// unpacked in opposite orders below.
const uint32_t kBars[] = {0xE03020u, 0x30C040u, 0x2050E0u, 0xFFDD00u, 0x808080u};

// An opaque tile of five coloured bars over a white root; the effects under
// test attach to the tile.
class ColorEffectPixels : public ::testing::Test {
protected:
    // Created only once a GL context is known to exist. TearDown also runs after a skipped SetUp,
    // when this is still null, and resetting it then does nothing.
    std::unique_ptr<Canvas> canvas;
    Canvas::Root root;
    RootedItems items;
    Item* top = nullptr;
    Item* tile = nullptr;
    static constexpr int W = 100, H = 20;

    void SetUp() override
    {
        if (!pixelTestContext())
            GTEST_SKIP() << "no GL";
        canvas = std::make_unique<Canvas>();
        ASSERT_TRUE(canvas->gl().setupGL(pixelTestContext()));
        root.setSize(W, H);
        root.setScale(1);
        top = rectangle(nullptr, 0, 0, W, H, Color(0xFFFFFFu));
        tile = rectangle(top, 0, 0, W, H, Color(0x000000u));
        // Five bars of 20 units cover the whole 100-unit tile, so its black never shows.
        for (int i = 0; i < 5; ++i)
            rectangle(tile, float(i * 20), 0, 20, H, Color(kBars[i]));
        root.setItem(top);
    }
    void TearDown() override
    {
        // The root lets go of the item tree before the items are released, and the canvas goes
        // last.
        root.setItem(nullptr);
        items.release();
        canvas.reset();
    }
    Item* rectangle(Item* container, float x, float y, float w, float h, Color color)
    {
        return makeRectangle(items, container, x, y, w, h, color);
    }
    PixelImage paint() { return paintFrame(*canvas, root, W, H); }
    // Each bar's centre against the matrix applied on the CPU to the bar's
    // opaque colour, drawn at the opacity over white.
    void expectMatrix(const PixelImage& image, const Matrix4& m, float opacity, const std::string& name)
    {
        for (int i = 0; i < 5; ++i) {
            // The bars are opaque, so their straight and premultiplied colours are the same.
            const double in[4] = {double((kBars[i] >> 16) & 255) / 255, double((kBars[i] >> 8) & 255) / 255,
                double(kBars[i] & 255) / 255, 1};
            double out[4];
            for (int row = 0; row < 4; ++row) {
                out[row] = 0;
                // Opacity scales all four rows, alpha included, because the result is
                // premultiplied.
                for (int column = 0; column < 4; ++column)
                    out[row] += double(m(row, column)) * opacity * in[column];
            }
            out[3] = std::clamp(out[3], 0.0, 1.0);
            // Samples sit at x = 10, 30, 50, 70 and 90, away from the borders between bars.
            const uint32_t pixel = image.at(i * 20 + 10, H / 2);
            for (int c = 0; c < 3; ++c) {
                // Colour is limited to the range 0 to alpha, then white shows through the rest.
                // Sepia at opacity 0.5 on the first bar gives a red of 131 * 0.5 + 127.5, about
                // 193.
                const double expected = 255 * (std::clamp(out[c], 0.0, out[3]) + (1 - out[3]));
                EXPECT_NEAR(double((pixel >> (8 * c)) & 255), expected, 1.0)
                    << name << " bar " << i << " channel " << c;
            }
        }
    }
};

TEST_F(ColorEffectPixels, EffectsMatchTheirMatrixOnTheCpu)
{
    const Matrix4 identity;
    // The amounts are baked into these two matrices and must agree with those in the first two
    // rows of the table.
    const Matrix4 white = tintColorMatrix(TintStyle::Luminance, Color::fromArgb(0xFFFFFFFFu), 0.5f);
    const Matrix4 red = tintColorMatrix(TintStyle::Alpha, Color::fromArgb(0xFFFF0000u), 1);
    const struct {
        const char* name;
        int kind; // 0 tint luminance white, 1 tint alpha red, 2 sepia, 3 grayscale
        float amount;
        float opacity;
        Matrix4 expected;
    } cases[] = {
        {"tint luminance 0.5 in white", 0, 0.5f, 1, white},
        {"tint alpha 1 in red", 1, 1, 1, red},
        {"sepia 1", 2, 1, 1, sepiaColorMatrix(1)},
        {"sepia 1 at opacity 0.5", 2, 1, 0.5f, sepiaColorMatrix(1)},
        {"grayscale 0.3", 3, 0.3f, 1, colorMatrixSaturation(0.7f)},
        {"grayscale 1", 3, 1, 1, colorMatrixSaturation(0)},
        {"grayscale -1", 3, -1, 1, identity},
        {"grayscale NaN", 3, NaN, 1, identity},
    };
    for (const auto& c : cases) {
        tile->setOpacity(c.opacity);
        ColorMatrixEffect* effect = nullptr;
        if (c.kind <= 1) {
            auto* tint = items.make<TintEffect>();
            tint->setStyle(int32_t(c.kind == 0 ? TintStyle::Luminance : TintStyle::Alpha));
            tint->setColor(Color::fromArgb(c.kind == 0 ? 0xFFFFFFFFu : 0xFFFF0000u));
            effect = tint;
        } else if (c.kind == 2) {
            effect = items.make<SepiaEffect>();
        } else {
            effect = items.make<GrayscaleEffect>();
        }
        // Grayscale by an amount is saturation 1 - amount, so 0.3 is expected to match 0.7.
        // Amounts of -1 and NaN must act like 0 and leave the colours alone.
        effect->setAmount(c.amount);
        ASSERT_TRUE(effect->attach(tile));
        EXPECT_EQ(effect->layerKind(), 2) << c.name;
        const PixelImage image = paint();
        ASSERT_FALSE(image.empty());
        expectMatrix(image, c.expected, c.opacity, c.name);
        // The tile is shared by all cases, so an effect left attached would be combined with the
        // next one.
        ItemExtension::detachFrom(static_cast<Item*>(tile), {effect});
    }
}

TEST_F(ColorEffectPixels, ATintAttachedBeforeAGrayscaleRunsFirst)
{
    auto* tint = items.make<TintEffect>();
    tint->setStyle(int32_t(TintStyle::Alpha));
    tint->setColor(Color::fromArgb(0xFF0000FFu));
    tint->setAmount(0.6f);
    ASSERT_TRUE(tint->attach(tile));
    // No amount is set, so the saturation of 0 expected below also depends on the default amount
    // being 1.
    auto* gray = items.make<GrayscaleEffect>();
    ASSERT_TRUE(gray->attach(tile));
    // The matrices act on column vectors, so the effect that runs first stands on the right.
    // Swapping the factors would tint the grey image blue instead of greying the tinted one.
    const Matrix4 tintFirst =
        colorMatrixSaturation(0) * tintColorMatrix(TintStyle::Alpha, Color::fromArgb(0xFF0000FFu), 0.6f);
    expectMatrix(paint(), tintFirst, 1, "tint then grayscale");
}

TEST_F(ColorEffectPixels, ATintOfAmountZeroOrDisabledEffectsMakeNoLayer)
{
    const PixelImage plain = paint();
    auto* tint = items.make<TintEffect>();
    tint->setAmount(0);
    ASSERT_TRUE(tint->attach(tile));
    auto* sepia = items.make<SepiaEffect>();
    sepia->setEnabled(false);
    ASSERT_TRUE(sepia->attach(tile));
    EXPECT_EQ(tint->layerKind(), 0);
    EXPECT_EQ(sepia->layerKind(), 0);
    // The frame below is painted with this NaN still set and must equal the plain one exactly,
    // which holds only if neither effect touches the tile.
    tint->setAmount(NaN);
    EXPECT_EQ(tint->layerKind(), 0);
    const PixelImage image = paint();
    EXPECT_EQ(image.pixels, plain.pixels);
    // Sepia and grayscale stay active at amount 0 (the identity).
    sepia->setEnabled(true);
    sepia->setAmount(0);
    EXPECT_EQ(sepia->layerKind(), 2);
}

} // namespace

namespace {

// A 20 x 20 blue tile in the middle of a white 60 x 60 root, blurred.
class BlurEffectPixels : public ColorEffectPixels {
protected:
    static constexpr int S = 60;
    PixelImage paintSquare()
    {
        // The inherited paint() is tied to the 100 x 20 size, so this records and executes a 60 x
        // 60 frame on its own target.
        GLPixelTarget target(S, S);
        RecordedFrame frame = canvas->recorder().recordFrame(&root, KRecti{0, 0, S, S}, true, nullptr);
        canvas->gl().executeFrame(nullptr, frame);
        return target.read();
    }
    void SetUp() override
    {
        ColorEffectPixels::SetUp();
        // A skip in the base SetUp returns only from that function; without this check the code
        // below would use a null top.
        if (IsSkipped())
            return;
        root.setSize(S, S);
        top->setWidth(S);
        top->setHeight(S);
        // From here tile means the blue square. The inherited bars remain under top and still fill
        // the first 20 rows, so a sample above the square would not meet plain white.
        tile = rectangle(top, 20, 20, 20, 20, Color(0x2050E0u));
    }
};

TEST_F(BlurEffectPixels, RadiusZeroOrBelowCopiesAndDisabledPaintsNormally)
{
    const PixelImage plain = paintSquare();
    auto* blur = items.make<BlurEffect>();
    ASSERT_TRUE(blur->attach(tile));
    EXPECT_EQ(blur->layerKind(), 2);
    // These radii still go through a layer, so a rounding difference of 1 per channel is allowed;
    // the disabled effect makes no layer and must match exactly.
    for (float radius : {0.0f, -3.0f, NaN}) {
        blur->setBlurRadius(radius);
        const PixelImage image = paintSquare();
        ASSERT_EQ(image.pixels.size(), plain.pixels.size());
        for (size_t i = 0; i < plain.pixels.size(); ++i)
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(int((image.pixels[i] >> (8 * c)) & 255), int((plain.pixels[i] >> (8 * c)) & 255), 1)
                    << "radius " << radius << " pixel " << i;
    }
    blur->setEnabled(false);
    EXPECT_EQ(blur->layerKind(), 0);
    EXPECT_EQ(paintSquare().pixels, plain.pixels);
}

TEST_F(BlurEffectPixels, RadiusFiveSpreadsTwelveUnitsPastTheEdges)
{
    auto* blur = items.make<BlurEffect>();
    ASSERT_TRUE(blur->attach(tile));
    blur->setBlurRadius(5);
    const PixelImage image = paintSquare();
    // Red tells the two colours apart: 32 in the tile against 255 in the backdrop, so a lower
    // value means more of the tile.
    const auto red = [&](int x, int y) { return int(image.at(x, y) & 255); };
    // Inside the spread the white backdrop is darkened; past 12 units it is not.
    EXPECT_LT(red(20 - 6, 30), 250);
    EXPECT_LT(red(40 + 6, 30), 250);
    // The square starts at 20 and the spread ends at 20 - 12 = 8, so pixel 7 is the first one
    // outside it.
    EXPECT_EQ(red(20 - 13, 30), 255);
    EXPECT_EQ(red(40 + 13, 30), 255);
    EXPECT_EQ(red(30, 40 + 13), 255);
    // The centre keeps most of the tile's colour, its edges are softened.
    EXPECT_LT(red(30, 30), 100);
    EXPECT_GT(red(20, 30), red(30, 30));
}

} // namespace

// The property panel's hints ride on the property records: "amount" of the
// colour effects steps by 0.1; the shadow's radii start at 0 and its opacity
// is 0 to 1 in steps of 0.1.
TEST(EffectEditorHints, PropertyRecordsCarryThePanelHints)
{
    using P = MetaObject::PropertyData;
    // Doubles as a mask: other flags on the record are dropped before comparing, so an expected 0
    // means that none of these three hints is set.
    const uint32_t all = P::HintStepTenth | P::HintMinimumZero | P::HintMaximumOne;
    struct Case {
        MetaObject* meta;
        const char* name;
        uint32_t hints;
    };
    const Case cases[] = {
        {TintEffect::staticMetaObject(), "amount", P::HintStepTenth},
        {SepiaEffect::staticMetaObject(), "amount", P::HintStepTenth},
        {GrayscaleEffect::staticMetaObject(), "amount", P::HintStepTenth},
        {TintEffect::staticMetaObject(), "color", 0},
        {DropShadow::staticMetaObject(), "blurRadius", P::HintMinimumZero},
        {DropShadow::staticMetaObject(), "spreadRadius", P::HintMinimumZero},
        {DropShadow::staticMetaObject(), "opacity", all},
        {DropShadow::staticMetaObject(), "x", 0},
    };
    for (const Case& c : cases) {
        const P* property = c.meta->findProperty(KString(c.name));
        ASSERT_NE(property, nullptr) << c.name;
        EXPECT_EQ(property->flags & all, c.hints) << c.name;
        EXPECT_TRUE(property->flags & P::ValueProperty) << c.name;
    }
}
