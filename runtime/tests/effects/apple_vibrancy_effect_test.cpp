#include "runtime/effects/apple_vibrancy_effect.h"

#include "runtime/canvas/canvas.h"
#include "runtime/effects/apple_blur_layer.h"
#include "runtime/effects/material_color_tables.h"
#include "runtime/items/rectangle.h"
#include "runtime/items/shader_source.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/item_paint_data.h"

#include "support/effect_scene.h"
#include "support/gl_pixel_target.h"
#include "support/gl_recorder.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace {

using Program = AppleVibrancyEffect::Program;

// Which program a panel's material and the effect's style pick.
TEST(AppleVibrancy, MaterialsAndStylesPickTheirProgram)
{
    const struct {
        int material;
        uint32_t style;
        Program program;
    } cases[] = {{0, 0, Program::None}, {1, 3, Program::None}, {2, 0, Program::Light}, {2, 1, Program::Light},
        {3, 7, Program::Light}, {4, 1, Program::Dark}, {12, 0, Program::Material}, {14, 1, Program::Tint},
        {19, 1, Program::Tint}, {21, 8, Program::Material}, {16, 40, Program::Material}};
    for (const auto& c : cases)
        EXPECT_EQ(AppleVibrancyEffect::programFor(c.material, c.style), c.program) << c.material << "/" << c.style;
}

// Styles above 8 have no record: they read style 0's, never past the table.
TEST(AppleVibrancy, StylesWithoutARecordTakeStyleZeros)
{
    for (int m = FirstSystemMaterial; m <= LastSystemMaterial; ++m) {
        EXPECT_EQ(AppleVibrancyEffect::materialRecord(m, 9), vibrancyMaterialTable(m, 0)) << m;
        EXPECT_EQ(AppleVibrancyEffect::materialRecord(m, 0xFFFFFFFFu), vibrancyMaterialTable(m, 0)) << m;
        EXPECT_EQ(AppleVibrancyEffect::materialRecord(m, 5), vibrancyMaterialTable(m, 5)) << m;
    }
    EXPECT_EQ(AppleVibrancyEffect::materialRecord(4, 9), nullptr);
    const Color black = AppleVibrancyEffect::tintColor(14), white = AppleVibrancyEffect::tintColor(19);
    EXPECT_EQ(black.alpha(), 245);
    EXPECT_EQ(black.red() + black.green() + black.blue(), 0);
    EXPECT_EQ(white.alpha(), 245);
    EXPECT_EQ(white.red() + white.green() + white.blue(), 3 * 255);
}

// The effect is active only inside a panel (its nearest one among the
// containers) and while enabled.
TEST(AppleVibrancy, ActiveOnlyInsideAPanel)
{
    RootedItems items;
    auto* panel = items.make<AppleBlurLayer>();
    Item* middle = items.make();
    middle->setContainer(panel);
    Item* label = items.make();
    label->setContainer(middle);
    Item* outside = items.make();
    auto* inside = items.make<AppleVibrancyEffect>();
    auto* alone = items.make<AppleVibrancyEffect>();
    ASSERT_TRUE(inside->attach(label));
    ASSERT_TRUE(alone->attach(outside));
    EXPECT_EQ(inside->blurLayer(), panel);
    EXPECT_EQ(inside->layerKind(), 1);
    EXPECT_EQ(alone->blurLayer(), nullptr);
    EXPECT_EQ(alone->layerKind(), 0);
    inside->setEnabled(false);
    EXPECT_EQ(inside->layerKind(), 0);
    items.release();
}

struct SignCase {
    uint32_t panelStyle, vibrancyStyle;
};

// Blue signs on 46 x 40 panels in a row from x 70, over one capture of
// coloured bars with a white column; painted in the given appearance,
// through table when one is given.
PixelImage paintSigns(std::initializer_list<SignCase> cases, bool dark, const GLApi* table = nullptr)
{
    Canvas canvas;
    if (!canvas.gl().setupGL(pixelTestContext()))
        return PixelImage();
    RootedItems items;
    Canvas::Root root;
    constexpr int W = 370, H = 50;
    root.setSize(W, H);
    root.setScale(1);
    auto rectangle = [&](Item* container, float x, float y, float w, float h, Color color) {
        return makeRectangle(items, container, x, y, w, h, color);
    };
    Item* top = rectangle(nullptr, 0, 0, W, H, Color(0x202020u));
    Item* backdrop = makeBandedBackdrop(items, top);
    auto* source = items.make<ShaderEffectSource>();
    source->setSourceItem(backdrop);
    int i = 0;
    for (const SignCase& c : cases) {
        auto* panel = items.make<AppleBlurLayer>();
        panel->setContainer(top);
        panel->setX(float(70 + i * 50));
        panel->setY(5);
        panel->setWidth(46);
        panel->setHeight(40);
        panel->setStyle(c.panelStyle);
        panel->setBlurSource(source);
        Item* sign = items.make();
        sign->setContainer(panel);
        sign->setX(3);
        sign->setY(8);
        sign->setWidth(40);
        sign->setHeight(24);
        rectangle(sign, 0, 0, 40, 8, Color(0x3366FFu));
        rectangle(sign, 14, 8, 12, 16, Color(0x3366FFu));
        auto* effect = items.make<AppleVibrancyEffect>();
        effect->setStyle(c.vibrancyStyle);
        EXPECT_TRUE(effect->attach(sign));
        ++i;
    }
    root.setItem(top);

    const uint32_t appearance = std::exchange(ItemPaintData::shared().appearance, dark ? 1u : 0u);
    PixelImage image;
    {
        std::unique_ptr<GLRecorder> recorder(table ? new GLRecorder(*table) : nullptr);
        image = paintFrame(canvas, root, W, H);
    }
    ItemPaintData::shared().appearance = appearance;
    root.setItem(nullptr);
    items.release();
    return image;
}

// Vibrant signs in the dark appearance: style 5 and 6 (material 4, the dark
// program), 9 (material 19) in styles 0 and 1, 14 in style 1 and 3.
TEST(AppleVibrancyPixels, DarkProgramsMatchTheirGolden)
{
    ASSERT_TRUE(pixelTestContext());
    const PixelImage image = paintSigns({{5, 0}, {6, 2}, {9, 0}, {9, 1}, {14, 1}, {14, 3}}, true);
    ASSERT_FALSE(image.empty());
    // Style 1 on material 14 (the fifth panel): black at 245 over the panel,
    // which shows above the sign over the same (white) backdrop column.
    const uint32_t sign = image.at(290, 16), beside = image.at(290, 9);
    for (int c = 0; c < 3; ++c) {
        const double panelChannel = double((beside >> (8 * c)) & 255);
        EXPECT_NEAR(double((sign >> (8 * c)) & 255), panelChannel * (1 - 245.0 / 255), 1.5) << c;
    }
    EXPECT_TRUE(matchesGolden(image, "vibrancy-dark", 1));
}

std::vector<std::array<float, 4>> g_vectors;

// On material 2 the light program gets the fixed colours whatever the
// effect's style; on material 4 the dark program gets its own.
TEST(AppleVibrancyPixels, LightAndDarkProgramsGetTheirColours)
{
    ASSERT_TRUE(pixelTestContext());
    GLApi table = GLApi::driver();
    table.glUniform4fv = [](GLint location, GLsizei count, const GLfloat* v) {
        if (count == 1)
            g_vectors.push_back({v[0], v[1], v[2], v[3]});
        GLApi::driver().glUniform4fv(location, count, v);
    };
    auto has = [](uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
        const std::array<float, 4> want = {float(r) / 255, float(g) / 255, float(b) / 255, float(a) / 255};
        return std::find(g_vectors.begin(), g_vectors.end(), want) != g_vectors.end();
    };
    g_vectors.clear();
    paintSigns({{6, 7}}, false, &table); // material 2
    EXPECT_TRUE(has(64, 64, 64, 255));
    EXPECT_TRUE(has(0, 0, 80, 12));
    EXPECT_FALSE(has(163, 163, 163, 255));
    g_vectors.clear();
    paintSigns({{6, 7}}, true, &table); // material 4
    EXPECT_TRUE(has(163, 163, 163, 255));
    EXPECT_TRUE(has(28, 28, 28, 186));
    EXPECT_FALSE(has(64, 64, 64, 255));
}

} // namespace
