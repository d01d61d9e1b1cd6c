#include "core/text/symbol_icon.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/gl_work_list.h"
#include "runtime/paint/nvg_painter.h"
#include "runtime/paint/paint_script_layer.h"
#include "runtime/paint/vector_texture.h"

#include "support/gl_pixel_target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>

namespace {

// Every point of b is the point of a moved by one offset.
testing::AssertionResult sameShapeMoved(const DFVectorPath& a, const DFVectorPath& b, float* dx, float* dy)
{
    if (a.count != b.count || a.count == 0)
        return testing::AssertionFailure() << a.count << " and " << b.count << " points";
    *dx = b.points[0].x - a.points[0].x;
    *dy = b.points[0].y - a.points[0].y;
    for (int32_t i = 0; i < a.count; ++i) {
        if (a.kinds[i] != b.kinds[i] || std::abs(b.points[i].x - a.points[i].x - *dx) > 1e-3f ||
            std::abs(b.points[i].y - a.points[i].y - *dy) > 1e-3f)
            return testing::AssertionFailure() << "point " << i << " differs";
    }
    return testing::AssertionSuccess();
}

int contours(const DFVectorPath& path)
{
    int n = 0;
    for (int32_t i = 0; i < path.count; ++i)
        n += path.kinds[i] == DFVectorPath::MoveToElement ? 1 : 0;
    return n;
}

TEST(SymbolIcon, NumberedBuiltInsAndFontNames)
{
    // The same name at two font kinds and sizes.
    const SymbolIcon light = SymbolIcon::builtin(12), regular = SymbolIcon::builtin(4);
    EXPECT_TRUE(light.isSymbol());
    EXPECT_TRUE(regular.isSymbol());
    EXPECT_EQ(light.glyph, regular.glyph);
    EXPECT_NE(light.glyph, 0);
    EXPECT_EQ(light.fontKind, 0);
    EXPECT_EQ(light.size, 22.0f);
    EXPECT_EQ(regular.fontKind, 1);
    EXPECT_EQ(regular.size, 17.3f);
    EXPECT_EQ(regular.variant, 1);

    const SymbolIcon search = SymbolIcon::builtin(20);
    EXPECT_EQ(search.kind, 14);
    EXPECT_EQ(search.fontKind, 6);
    EXPECT_EQ(search.glyph, 0xE8B6);
    EXPECT_EQ(search.size, 24.0f);

    // Outside 1 to 20, and a name its table lacks ("arrowshape.turn.up.left"
    // is not among the stand-in font's names): the plain record.
    for (int n : {0, 21, -1, 7}) {
        const SymbolIcon plain = SymbolIcon::builtin(n);
        EXPECT_EQ(plain.kind, 0) << n;
        EXPECT_EQ(plain.variant, 1) << n;
        EXPECT_EQ(plain.fontKind, 1) << n;
        EXPECT_EQ(plain.size, 17.0f) << n;
        EXPECT_EQ(plain.glyph, 0) << n;
        EXPECT_TRUE(SymbolIcon::glyphImage(plain).isEmpty()) << n;
    }

    const struct {
        int kind;
        const char* family;
    } names[] = {{0, "San Francisco Light"}, {1, "San Francisco"}, {2, "San Francisco Medium"},
        {3, "San Francisco Semibold"}, {4, "San Francisco Bold"}, {5, "$MaterialDesignIcons"},
        {6, "$MaterialDesignSymbols"}, {7, "San Francisco Light"}, {200, "San Francisco Light"}};
    for (const auto& c : names)
        EXPECT_EQ(SymbolIcon::fontName(c.kind), KString(c.family)) << c.kind;
}

TEST(SymbolIcon, GlyphImagesAreCentredInWholeUnitBoxesAndMatchThePictures)
{
    for (int n = 1; n <= 20; ++n) {
        const SymbolIcon icon = SymbolIcon::builtin(n);
        if (!icon.isSymbol())
            continue;
        const SymbolIcon::Image image = SymbolIcon::glyphImage(icon);
        ASSERT_FALSE(image.isEmpty()) << n;
        // ceil(w) by ceil(h + 2), the outline's extent centred in it.
        const KRect& b = image.outline.bounds;
        const float w = b.width(), h = b.height();
        EXPECT_EQ(image.box, KRect(0, 0, std::ceil(w), std::ceil(h + 2))) << n;
        EXPECT_NEAR(b.x0, (image.box.x1 - w) * 0.5f, 1e-3) << n;
        EXPECT_NEAR(b.y0, (image.box.y1 - h) * 0.5f, 1e-3) << n;

        // The pen of the layout lies where the glyph's cached ink box puts
        // it: its left offset left of the ink, its top offset above it.
        const std::optional<SymbolIcon::Layout> layout = SymbolIcon::glyphLayout(icon);
        ASSERT_TRUE(layout) << n;
        EXPECT_EQ(layout->box, image.box) << n;
        const TextGlyphCache::Glyph* glyph = layout->glyph;
        const float s = icon.size / glyph->face->outlineSize;
        float inkX = image.outline.points[0].x, inkY = image.outline.points[0].y;
        for (int32_t i = 1; i < image.outline.count; ++i) {
            inkX = std::min(inkX, image.outline.points[i].x);
            inkY = std::min(inkY, image.outline.points[i].y);
        }
        EXPECT_NEAR(inkX - layout->x, glyph->boxX * s, 1e-3) << n;
        EXPECT_NEAR(layout->y - inkY, (glyph->boxY + glyph->outline->bounds.height()) * s, 1e-3) << n;

        // The record's picture is the same outline with its ink box at
        // (0, 0), in that ink box rounded up, the pen placed alike.
        const VectorTexture picture(icon);
        ASSERT_EQ(picture.glyphs().size(), 1u) << n;
        float dx = 0, dy = 0;
        ASSERT_TRUE(sameShapeMoved(picture.glyphs()[0].path, image.outline, &dx, &dy)) << n;
        EXPECT_NEAR(dx, inkX, 1e-3) << n;
        EXPECT_NEAR(dy, inkY, 1e-3) << n;
        const auto [pw, ph] = picture.size();
        EXPECT_LE(float(pw), image.box.x1) << n;
        EXPECT_LE(float(ph) + 2, image.box.y1 + 1) << n;
        EXPECT_NEAR(layout->x - picture.glyphOffset().first, dx, 1e-3) << n;
        EXPECT_NEAR(layout->y - picture.glyphOffset().second, dy, 1e-3) << n;
        EXPECT_NEAR(layout->scale, icon.size / layout->glyph->face->size, 1e-6) << n;
    }

    // No icon: another kind, a missing glyph, sizes that are not finite
    // positive numbers.
    SymbolIcon missing = SymbolIcon::builtin(20);
    missing.glyph = 0x41;
    EXPECT_TRUE(SymbolIcon::glyphImage(missing).isEmpty());
    EXPECT_FALSE(SymbolIcon::glyphLayout(missing));
    EXPECT_TRUE(SymbolIcon::glyphImage(SymbolIcon(uint8_t(1))).isEmpty());
    for (float size : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.0f, -3.0f}) {
        SymbolIcon icon = SymbolIcon::builtin(20);
        icon.size = size;
        EXPECT_TRUE(SymbolIcon::glyphImage(icon).isEmpty()) << size;
        EXPECT_FALSE(SymbolIcon::glyphLayout(icon)) << size;
    }
}

// The fixture symbol font (tools/make_symbol_fixture_font.py), installed in
// a glyph cache of its own: glyphs .notdef, ring (U+E001), ring.bold,
// layer.back (U+E003), layer.front, last (U+E005).
class SymbolIconFixtureFont : public ::testing::Test {
protected:
    static TextGlyphCache& cache()
    {
        static TextGlyphCache* made = [] {
            const char* base = std::getenv("KIVO_TEST_TMP");
            const std::string parent = base && *base ? base : "/tmp";
            std::filesystem::create_directories(parent);
            std::string root = parent + "/symbol-font.XXXXXX";
            EXPECT_NE(mkdtemp(root.data()), nullptr);
            const std::string fonts = std::string(KIVO_GOLDEN_DIR) + "/../support/fonts";
            std::ofstream(root + "/fonts.conf")
                << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n  <dir>" << fonts
                << "</dir>\n  <cachedir>" << root << "/cache</cachedir>\n</fontconfig>\n";
            return new TextGlyphCache(root + "/fonts.conf"); // kept to process exit, as the process's is
        }();
        return *made;
    }
    static SymbolIcon::Font font() { return SymbolIcon::Font{&cache(), KString("KivoSymbolFixture")}; }
    static int64_t indexOf(const TextGlyphCache::Glyph* glyph)
    {
        return glyph ? int64_t(glyph - glyph->face->glyphs) : -1;
    }
};

TEST_F(SymbolIconFixtureFont, VariantsShiftTheLookedUpIndex)
{
    const struct {
        uint32_t codePoint;
        uint8_t variant;
        int64_t index; // -1: no glyph
    } cases[] = {
        {0xE001, 1, 1}, {0xE001, 0, 0}, {0xE001, 2, 2}, // found at 1: variant 0 is the missing-glyph shape
        {0xE003, 0, 2}, {0xE003, 2, 4}, // neighbours
        {0xE005, 0, 4}, {0xE005, 2, -1}, // past the last glyph
        {0xE002, 1, -1}, {0xE002, 2, -1}, {0xE002, 0, -1}, // not in the face, whatever the variant
    };
    for (const auto& c : cases)
        EXPECT_EQ(indexOf(SymbolIcon::findGlyph(font(), c.codePoint, c.variant)), c.index)
            << std::hex << c.codePoint << " variant " << int(c.variant);
    EXPECT_EQ(indexOf(SymbolIcon::findGlyphByName(font(), KString("ring.bold"))), 2);
    EXPECT_EQ(indexOf(SymbolIcon::findGlyphByName(font(), KString("layer.front"))), 4);
    EXPECT_EQ(SymbolIcon::findGlyphByName(font(), KString("ring.light")), nullptr);
    EXPECT_EQ(SymbolIcon::findGlyph(SymbolIcon::Font{&cache(), KString("NoSuchFont")}, 0xE001, 1), nullptr);

    // "ring" at variant 0 draws glyph 0: the hollow square 500 by 700 units
    // after a 100-unit bearing, at 20 points 2 + 10 by 14.
    const SymbolIcon shifted(0, 1, 0xE001, 20);
    const SymbolIcon::Image image = SymbolIcon::glyphImage(shifted, font());
    ASSERT_FALSE(image.isEmpty());
    EXPECT_EQ(contours(image.outline), 2);
    const KRect& b = image.outline.bounds;
    EXPECT_NEAR(b.width(), 12, 0.01);
    EXPECT_NEAR(b.height(), 14, 0.01);
    EXPECT_EQ(image.box, KRect(0, 0, std::ceil(b.width()), std::ceil(b.height() + 2)));
    EXPECT_EQ(contours(SymbolIcon::glyphImage(SymbolIcon(1, 1, 0xE001, 20), font()).outline), 1);
    EXPECT_TRUE(SymbolIcon::glyphImage(SymbolIcon(2, 1, 0xE005, 20), font()).isEmpty());
}

// Layers of the fixture font: a square and a smaller one offset right and
// up by a quarter of the font size; a second entry names a glyph the font
// lacks.
const SymbolLayer kSquares[] = {{"layer.back", 10, 3, 0, 0}, {"layer.front", 11, 7, 0.25f, 0.25f}};
const SymbolLayers kLayered{2, {kSquares, kSquares, kSquares}};
const SymbolLayer kBroken[] = {{"layer.back", 10, 3, 0, 0}, {"layer.none", 10, 7, 0, 0}};
const SymbolLayers kBrokenLayers{2, {kBroken, kBroken, kBroken}};

TEST_F(SymbolIconFixtureFont, LayersShareOneBoxAndAMissingLayerGlyphDrawsNothing)
{
    const std::vector<SymbolIcon::Layer> layers =
        SymbolIcon::layeredGlyphImages(SymbolIcon(1, 1, 0xE003, 40, &kLayered), font());
    ASSERT_EQ(layers.size(), 2u);
    // The back square 32 by 32; the front one 12 by 12, 10 right of its left
    // edge and its bottom 10 above the back one's; one box round both.
    const KRect& back = layers[0].outline.bounds;
    const KRect& front = layers[1].outline.bounds;
    EXPECT_EQ(layers[0].box, KRect(0, 0, std::ceil(back.width()), std::ceil(back.height() + 2)));
    EXPECT_EQ(layers[1].box, layers[0].box);
    EXPECT_NEAR(back.width(), 32, 0.01);
    EXPECT_NEAR(front.width(), 12, 0.01);
    EXPECT_NEAR(front.x0 - back.x0, 10, 0.01);
    EXPECT_NEAR(back.y1 - front.y1, 10, 0.01);
    EXPECT_NEAR(back.y0, (layers[0].box.y1 - back.height()) * 0.5f, 1e-3);
    EXPECT_EQ(layers[0].color, SymbolIcon::layerColor(3));
    EXPECT_EQ(layers[1].color, SymbolIcon::layerColor(7));

    EXPECT_TRUE(SymbolIcon::layeredGlyphImages(SymbolIcon(1, 1, 0xE003, 40, &kBrokenLayers), font()).empty());
    EXPECT_TRUE(SymbolIcon::layeredGlyphImages(SymbolIcon(1, 1, 0xE003, 40), font()).empty());
    EXPECT_TRUE(SymbolIcon::layeredGlyphImages(
        SymbolIcon(1, 1, 0xE003, std::numeric_limits<float>::quiet_NaN(), &kLayered), font())
                    .empty());
}

TEST(SymbolIcon, PicturesOfLayeredSymbolsDrawEveryLayerInItsColourOrNothing)
{
    // Layers named by the glyph names of the Material Design Icons face.
    static const SymbolLayer people[] = {{"account", 7, 3, 0, 0}, {"access-point", 12, 7, 0.5f, 0}};
    static const SymbolLayers layered{2, {people, people, people}};
    static const SymbolLayer broken[] = {{"account", 7, 3, 0, 0}, {"no-such-glyph", 13, 7, 0, 0}};
    static const SymbolLayers brokenLayers{2, {broken, broken, broken}};
    const uint32_t account = 0xF0004;

    const SymbolIcon icon(1, 5, account, 24, &layered);
    const std::vector<SymbolIcon::Layer> layers = SymbolIcon::layeredGlyphImages(icon);
    ASSERT_EQ(layers.size(), 2u);
    const VectorTexture picture(icon);
    EXPECT_TRUE(picture.hasLayers());
    ASSERT_EQ(picture.glyphs().size(), 2u);
    EXPECT_EQ(picture.size(), (std::pair<int32_t, int32_t>(int32_t(layers[0].box.x1), int32_t(layers[0].box.y1))));
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(picture.glyphs()[i].color, layers[i].color) << i;
        EXPECT_EQ(picture.glyphs()[i].path.bounds, layers[i].outline.bounds) << i;
    }
    // The second layer's pen is half the size (12 points) right of the
    // first one's: its ink starts there plus its own left offset.
    const SymbolIcon::Font font = SymbolIcon::fontOf(icon);
    const TextGlyphCache::Glyph* first = SymbolIcon::findGlyphByName(font, KString("account"));
    const TextGlyphCache::Glyph* second = SymbolIcon::findGlyphByName(font, KString("access-point"));
    ASSERT_TRUE(first && second);
    const float s = 24 / first->face->outlineSize;
    EXPECT_NEAR(layers[1].outline.bounds.x0 - layers[0].outline.bounds.x0, 12 + (second->boxX - first->boxX) * s, 1e-3);

    const VectorTexture none(SymbolIcon(1, 5, account, 24, &brokenLayers));
    EXPECT_TRUE(none.isValid());
    EXPECT_TRUE(none.glyphs().empty());
    EXPECT_EQ(none.size(), (std::pair<int32_t, int32_t>(0, 0)));
}

// --- goldens ---

class SymbolIconDrawing : public SymbolIconFixtureFont {
protected:
    std::unique_ptr<Canvas> canvas;
    Canvas::Root root;
    ItemPaintData data;

    void SetUp() override
    {
        if (!pixelTestContext())
            GTEST_SKIP() << "no GL";
        canvas = std::make_unique<Canvas>();
        ASSERT_TRUE(canvas->gl().setupGL(pixelTestContext()));
    }
    void TearDown() override { canvas.reset(); }

    PixelImage frame(float w, float h, float scale, const std::function<void(NVGPainter&)>& paint)
    {
        root.setSize(w, h);
        root.setScale(scale);
        const int pw = int(std::lround(w * scale)), ph = int(std::lround(h * scale));
        CanvasPaintScript* script = canvas->recorder().beginFrame(&root, KRecti{0, 0, pw, ph});
        data = ItemPaintData();
        data.target = script->rootTarget()->world;
        data.transform = data.target->projection;
        canvas->recorder().painter().state = &data;
        {
            NVGPainter vg(canvas->recorder().painter());
            vg.rect(0, 0, w, h);
            vg.setFillColor(Color::fromArgb(0xFFFFFFFF));
            vg.fill();
            paint(vg);
        }
        GLPixelTarget target(pw, ph);
        EXPECT_TRUE(target.isComplete());
        script->closeTarget(script->rootTarget());
        canvas->recorder().painter().state = nullptr;
        std::unique_ptr<CanvasPaintScript> recorded = canvas->recorder().endFrame();
        canvas->gl().executeGL(nullptr, recorded.get());
        return target.read();
    }

    // The box in light grey, then the outline in a colour, at (x, y).
    static void drawInBox(NVGPainter& vg, float x, float y, const DFVectorPath& outline, const KRect& box, Color color)
    {
        vg.save();
        vg.translate(x, y);
        if (!box.isEmpty()) {
            vg.rect(box.x0, box.y0, box.width(), box.height());
            vg.setFillColor(Color::fromArgb(0xFFD8D8D8));
            vg.fill();
        }
        vg.setFillColor(color);
        vg.addOutline(outline, outline.orientation() == 1 ? NVGPainter::Reverse : NVGPainter::Keep);
        vg.fill();
        vg.restore();
    }
};

TEST_F(SymbolIconDrawing, TheTwentyBuiltInsInTheirBoxes)
{
    // Five a row, 40 apart; number 7 (not in the stand-in's names) leaves its
    // cell empty.
    for (int scale : {1, 2}) {
        const PixelImage image = frame(200, 160, float(scale), [](NVGPainter& vg) {
            for (int n = 1; n <= 20; ++n) {
                const SymbolIcon::Image icon = SymbolIcon::glyphImage(SymbolIcon::builtin(n));
                if (!icon.isEmpty())
                    drawInBox(vg, float((n - 1) % 5 * 40 + 4), float((n - 1) / 5 * 40 + 4), icon.outline, icon.box,
                        Color::fromArgb(0xFF000000));
            }
        });
        EXPECT_TRUE(matchesGolden(image, "symbol-icons-builtin", scale));
    }
}

TEST_F(SymbolIconDrawing, LayeredSymbolKeepsItsLayersAligned)
{
    // Variant 1 of the fixture entry at 40 points, blue back and red front
    // colour codes drawn with their resolved colours.
    for (int scale : {1, 2}) {
        const PixelImage image = frame(48, 48, float(scale), [&](NVGPainter& vg) {
            const std::vector<SymbolIcon::Layer> layers =
                SymbolIcon::layeredGlyphImages(SymbolIcon(1, 1, 0xE003, 40, &kLayered), font());
            for (const SymbolIcon::Layer& layer : layers) {
                const Color c(canvas->recorder().painter().resolveColor(layer.color));
                drawInBox(vg, 8, 7, layer.outline, &layer == &layers.front() ? layer.box : KRect(), c);
            }
        });
        EXPECT_TRUE(matchesGolden(image, "symbol-icons-layered", scale));
    }
}

} // namespace
