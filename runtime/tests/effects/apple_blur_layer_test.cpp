/*
 * Checks how an AppleBlurLayer chooses its material, tint and saturation from style and
 * appearance, and how it and BlurLayerEffect report their clip shape. The choices are tested as
 * plain functions over tables of cases. A last test paints the styles side by side over one shared
 * backdrop capture and compares the frame with a stored image.
 */
#include "runtime/effects/apple_blur_layer.h"
#include "runtime/effects/blur_layer_effect.h"

#include "runtime/canvas/canvas.h"
#include "runtime/items/rectangle.h"
#include "runtime/items/shader_source.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/item_paint_data.h"

#include "support/effect_scene.h"
#include "support/gl_pixel_target.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace {

TEST(AppleBlurLayer, StylesPickTheirMaterialByAppearance)
{
    // Some styles give the same material in both appearances, such as 4 and 12, and others switch,
    // such as 5 from 3 to 4. The values 22 and 0xFFFFFFFF fall back to material 0.
    const struct {
        uint32_t style;
        int light, dark;
    } cases[] = {{0, 0, 0}, {4, 4, 4}, {5, 3, 4}, {6, 2, 4}, {7, 12, 17}, {9, 14, 19}, {11, 16, 21}, {12, 12, 12},
        {14, 14, 14}, {21, 21, 21}, {22, 0, 0}, {0xFFFFFFFFu, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(AppleBlurLayer::materialIndex(c.style, false), c.light) << c.style;
        EXPECT_EQ(AppleBlurLayer::materialIndex(c.style, true), c.dark) << c.style;
    }
}

TEST(AppleBlurLayer, BasicMaterialsTintAndSaturate)
{
    const Color none(0xFF000000u), red(0xFF0000u);
    const float opacity = 219.0f / 255.0f;
    // A custom colour replaces the material's tint and takes its alpha from opacity, 219 of 255,
    // but leaves the saturation alone. Without one, materials 2 to 4 keep their own alpha whatever
    // the opacity.
    const struct {
        int material;
        Color custom;
        float s;
        uint32_t rgb;
        int alpha;
    } cases[] = {{0, none, 1.0f, 0, 0}, {0, red, 1.0f, 0xFF0000, 219}, {1, none, 1.8f, 0, 0},
        {2, none, 1.8f, 0xF7F7F7, 205}, {3, none, 1.8f, 0xFEFEFE, 77}, {4, none, 1.8f, 0x1C1C1C, 186},
        {2, red, 1.8f, 0xFF0000, 219}};
    for (const auto& c : cases) {
        float s = 0;
        Color tint;
        AppleBlurLayer::basicMaterial(c.material, c.custom, opacity, s, tint);
        EXPECT_EQ(s, c.s) << c.material;
        EXPECT_EQ(tint.alpha(), c.alpha) << c.material;
        // At alpha 0 the tint does not show, so its colour is left unchecked.
        if (c.alpha != 0) {
            EXPECT_EQ(uint32_t(tint.red() << 16 | tint.green() << 8 | tint.blue()), c.rgb) << c.material;
        }
    }
}

// Both panels clip their children with the radius as given (the clip draw
// fits it to the rectangle), and only while "clip" is on.
TEST(AppleBlurLayer, PanelsClipWithTheirRadiusAsGiven)
{
    RootedItems items;
    auto* material = items.make<AppleBlurLayer>();
    auto* frosted = items.make<BlurLayerEffect>();
    for (Item* panel : {static_cast<Item*>(material), static_cast<Item*>(frosted)}) {
        panel->setWidth(60);
        panel->setHeight(40);
    }
    material->setRadius(50);
    frosted->setRadius(10);
    EXPECT_EQ(material->clipShape().kind, Item::ClipShape::PlainRect);
    EXPECT_EQ(frosted->clipShape().kind, Item::ClipShape::PlainRect);
    material->setClip(true);
    frosted->setClip(true);
    EXPECT_EQ(material->clipShape().kind, Item::ClipShape::RoundedRect);
    // The panel is 40 high, so 50 is more than a corner can use; getting 50 back shows that
    // clipShape does not reduce it.
    EXPECT_EQ(material->clipShape().radii[3], 50.0f);
    EXPECT_EQ(frosted->clipShape().radii[0], 10.0f);
    items.release();
}

// Every material in the dark appearance over one backdrop capture.
TEST(AppleBlurLayerPixels, DarkMaterialsMatchTheirGolden)
{
    ASSERT_TRUE(pixelTestContext());
    Canvas canvas;
    ASSERT_TRUE(canvas.gl().setupGL(pixelTestContext()));
    RootedItems items;
    Canvas::Root root;
    // Six columns end at 320 + 44 = 364 and four rows at 95 + 26 = 121, so the grid fits the
    // frame.
    constexpr int W = 370, H = 125;
    root.setSize(W, H);
    root.setScale(1);
    auto rectangle = [&](Item* container, float x, float y, float w, float h, Color color) {
        return makeRectangle(items, container, x, y, w, h, color);
    };
    Item* top = rectangle(nullptr, 0, 0, W, H, Color(0x202020u));
    Item* backdrop = makeBandedBackdrop(items, top);
    auto* source = items.make<ShaderEffectSource>();
    // The panels go into top, beside the backdrop and not inside it, so the capture does not
    // contain them.
    source->setSourceItem(backdrop);
    for (uint32_t style = 0; style <= AppleBlurLayer::LastStyle; ++style) {
        auto* panel = items.make<AppleBlurLayer>();
        panel->setContainer(top);
        // Style 8, for example, lands in column 2 of row 1, at x 170 and y 35. The stored image
        // depends on this layout.
        panel->setX(float(70 + int(style % 6) * 50));
        panel->setY(float(5 + int(style / 6) * 30));
        panel->setWidth(44);
        panel->setHeight(26);
        panel->setRadius(6);
        panel->setStyle(style);
        panel->setBlurSource(source);
    }
    root.setItem(top);

    // The appearance is shared by all painting in the process. It is put back right after the
    // frame, before the comparison, so that later tests do not run in dark mode.
    const uint32_t appearance = std::exchange(ItemPaintData::shared().appearance, 1u);
    const PixelImage image = paintFrame(canvas, root, W, H);
    ItemPaintData::shared().appearance = appearance;
    // The root lets go of its item before the items are released.
    root.setItem(nullptr);
    items.release();
    EXPECT_TRUE(matchesGolden(image, "materials-dark", 1));
}

} // namespace
