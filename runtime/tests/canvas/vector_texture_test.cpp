/*
 * Checks VectorTexture icons first without a frame (sizes, validity, glyph outlines, image
 * placement, alpha window) and then by their pixels. The drawing tests share a fixture whose
 * frame() records what a callback paints, uploads the glyphs, executes the script and returns the
 * image. Most of them set one way of drawing an icon against another, such as cached layer or
 * distance field against plain vectors. The icon cache is counted through a static function and
 * can hold entries from earlier frames, so the test that counts new entries starts from a
 * baseline. Without a GL context the drawing tests are skipped.
 */
#include "core/fs/builtin_drive.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_recorder.h"
#include "runtime/items/image.h"
#include "runtime/paint/canvas_gl.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/gl_work_list.h"
#include "runtime/paint/nvg_painter.h"
#include "runtime/paint/paint_script_layer.h"
#include "runtime/paint/vector_texture.h"

#include "support/gl_pixel_target.h"

#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <functional>
#include <memory>

namespace {

using VT = VectorTexture;

TEST(VectorTextureKinds, SizesValidityAndSymbols)
{
    // The cast picks the constructor that takes an icon pointer; a null icon gives an invalid
    // texture of size 0 x 0.
    const VT none(static_cast<const SymbolIcon*>(nullptr));
    EXPECT_FALSE(none.isValid());
    EXPECT_EQ(none.size(), (std::pair<int32_t, int32_t>(0, 0)));

    // Kinds 0, 15 and 200 have no drawing and must report 0 x 0 instead of failing.
    const struct {
        uint8_t kind;
        int32_t w, h;
    } sizes[] = {{0, 0, 0}, {1, 25, 28}, {9, 9, 12}, {10, 20, 20}, {11, 20, 20}, {12, 37, 37}, {13, 13, 22}, {15, 0, 0},
        {200, 0, 0}};
    for (const auto& c : sizes) {
        const VT t(SymbolIcon(c.kind));
        EXPECT_EQ(t.size(), (std::pair<int32_t, int32_t>(c.w, c.h))) << int(c.kind);
        EXPECT_TRUE(t.glyphs().empty());
    }

    // 0 and 21 lie outside the symbol numbers, while 20 is valid in the next test; a negative
    // number must be refused too.
    for (int n : {0, 21, -1})
        EXPECT_FALSE(VT(VT::Symbol(n)).isValid()) << n;
}

TEST(VectorTextureKinds, GlyphsTakeTheirOutlineSizeAndAMissingGlyphIsValidButEmpty)
{
    // Symbol 20 is "search" of the Material Icons font at 24 points.
    const VT search{VT::Symbol(20)};
    ASSERT_TRUE(search.isValid());
    // An assertion, because the glyph is indexed below.
    ASSERT_EQ(search.glyphs().size(), 1u);
    const auto [w, h] = search.size();
    // The size is that of the outline and not of the 24 point square, hence a range instead of an
    // exact number.
    EXPECT_GT(w, 10);
    EXPECT_LE(w, 24);
    EXPECT_GT(h, 10);
    EXPECT_LE(h, 24);
    EXPECT_GT(search.glyphs()[0].path.count, 0);

    // An Apple symbol: the name table leads to the symbol face's glyph.
    const VT checkmark{VT::Symbol(3)};
    EXPECT_GT(checkmark.size().first, 0);

    SymbolIcon missing = SymbolIcon::builtin(20);
    // The glyph entry stays in the list with an empty path, so indexing the first glyph still
    // works for a character the font lacks.
    missing.glyph = 0x41; // the symbol font has no "A"
    const VT empty(missing);
    EXPECT_TRUE(empty.isValid());
    EXPECT_EQ(empty.size(), (std::pair<int32_t, int32_t>(0, 0)));
    ASSERT_EQ(empty.glyphs().size(), 1u);
    EXPECT_EQ(empty.glyphs()[0].path.count, 0);

    // Sizes that are not finite positive numbers make no icon; a size beyond
    // the largest texture is drawn at that size.
    for (float size : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.0f, -4.0f}) {
        SymbolIcon d = SymbolIcon::builtin(20);
        d.size = size;
        EXPECT_FALSE(VT(d).isValid()) << size;
    }
    SymbolIcon huge = SymbolIcon::builtin(20);
    // Finite and positive, so it passes the check that refuses the sizes above and is clamped
    // instead.
    huge.size = 1e9f;
    const VT capped(huge);
    EXPECT_TRUE(capped.isValid());
    EXPECT_LE(capped.descriptor().size, float(CanvasPaintLayer::maxTextureSize()));
}

TEST(VectorTextureKinds, VectorFillGeometryOfTheImageItem)
{
    // Fit of 20 x 10 into 50 x 100 scales by 2.5 to 50 x 25, centred from 37.5 to 62.5. Cover of
    // 20 x 20 over 100 x 50 scales by 5 to 100 x 100; only 50 / 5 = 10 source rows show, 5 to 15.
    // FitOrCenter keeps 20 x 10 at its own size because it fits, but halves 200 x 20.
    const struct {
        int32_t mode;
        float w, h, sw, sh;
        KRect target, source;
    } cases[] = {
        {Image::Stretch, 100, 50, 20, 20, KRect(0, 0, 100, 50), KRect(0, 0, 20, 20)},
        {Image::Fit, 100, 50, 20, 20, KRect(25, 0, 75, 50), KRect(0, 0, 20, 20)},
        {Image::Fit, 50, 100, 20, 10, KRect(0, 37.5f, 50, 62.5f), KRect(0, 0, 20, 10)},
        // Covered: the overhang is cut and the source in proportion.
        {Image::Cover, 100, 50, 20, 20, KRect(0, 0, 100, 50), KRect(0, 5, 20, 15)},
        {Image::FitOrCenter, 100, 50, 20, 10, KRect(40, 20, 60, 30), KRect(0, 0, 20, 10)},
        {Image::FitOrCenter, 100, 50, 200, 20, KRect(0, 20, 100, 30), KRect(0, 0, 200, 20)},
    };
    for (const auto& c : cases) {
        const Image::VectorPlacement p = Image::vectorPlacement(c.mode, c.w, c.h, c.sw, c.sh);
        // The loop below walks the four coordinates from x0 on, so they must stay adjacent floats
        // in KRect.
        const float* a = &p.target.x0;
        const float* e = &c.target.x0;
        const float* as = &p.source.x0;
        const float* es = &c.source.x0;
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(a[i], e[i], 1e-4) << "mode " << c.mode << " target " << i;
            EXPECT_NEAR(as[i], es[i], 1e-4) << "mode " << c.mode << " source " << i;
        }
    }
}

// --- drawing ---

class VectorTextureDrawing : public ::testing::Test {
protected:
    std::unique_ptr<Canvas> canvas;
    Canvas::Root root;
    // The painter's state points here while a frame is recorded. Each frame starts from a fresh
    // value, so nothing carries over from the one before.
    ItemPaintData data;
    // Belongs to the recorder until endFrame passes the recording on, and is destroyed when
    // frame() returns; use it only while a frame is being recorded.
    CanvasPaintScript* script = nullptr;

    // A skip in SetUp also skips the test body. TearDown still runs and then resets an empty
    // pointer.
    void SetUp() override
    {
        if (!pixelTestContext())
            GTEST_SKIP() << "no GL";
        canvas = std::make_unique<Canvas>();
        ASSERT_TRUE(canvas->gl().setupGL(pixelTestContext()));
    }
    void TearDown() override { canvas.reset(); }

    PixelImage frame(float w, float h, float scale, const std::function<void(CanvasPainter&)>& paint)
    {
        root.setSize(w, h);
        root.setScale(scale);
        const int pw = int(std::lround(w * scale)), ph = int(std::lround(h * scale));
        script = canvas->recorder().beginFrame(&root, KRecti{0, 0, pw, ph});
        data = ItemPaintData();
        data.target = script->rootTarget()->world;
        data.transform = data.target->projection;
        canvas->recorder().painter().state = &data;
        // Runs before frame() returns, so callbacks may capture locals by reference and tests may
        // read them straight afterwards.
        paint(canvas->recorder().painter());
        GLPixelTarget target(pw, ph);
        EXPECT_TRUE(target.isComplete());
        script->closeTarget(script->rootTarget());
        canvas->recorder().painter().state = nullptr;
        std::unique_ptr<CanvasPaintScript> recorded = canvas->recorder().endFrame();
        // Glyphs prepared for symbols are written to the atlas as a frame does.
        CanvasGLWorkList work;
        work.glyphUploads = canvas->recorder().glyphCache().takeUploads();
        // Has to come before executeGL, so that the atlas is filled when the recorded draws run.
        canvas->gl().uploadFrameGlyphs(nullptr, &work);
        canvas->gl().executeGL(nullptr, recorded.get());
        return target.read();
    }
};

// Alpha is the top byte of a pixel: 0xFF2040C0 gives 255.
int alphaAt(const PixelImage& image, int x, int y)
{
    return int(image.at(x, y) >> 24);
}

TEST_F(VectorTextureDrawing, SmallIconsComeFromOneCachedLayerPerScaleLargerOnesFromVectors)
{
    const VT more(VT::TabBarMore);
    const int before = VT::cacheSize();
    // Neither expected answer, so a callback that never ran cannot pass for 0 or 1.
    int drawsFromCache = -1;
    frame(60, 60, 1, [&](CanvasPainter& p) {
        drawsFromCache = more.drawsFromCache(p, KRect(0, 0, 25, 28), KRect(0, 0, 25, 28));
        more.draw(p, KRect(0, 0, 25, 28), Color(0));
    });
    EXPECT_EQ(drawsFromCache, 1);
    EXPECT_EQ(VT::cacheSize(), before + 1);

    // Twice the icon's own size: it must be drawn from vectors and add no cache entry.
    PixelImage large = frame(60, 60, 1, [&](CanvasPainter& p) {
        drawsFromCache = more.drawsFromCache(p, KRect(0, 0, 50, 56), KRect(0, 0, 25, 28));
        more.draw(p, KRect(0, 0, 50, 56), Color(0));
    });
    EXPECT_EQ(drawsFromCache, 0);
    EXPECT_EQ(VT::cacheSize(), before + 1);
    // Three discs of radius 7 at (7, 28), (25, 28), (43, 28); gaps between.
    for (int x : {7, 25, 43})
        EXPECT_EQ(alphaAt(large, x, 28), 255) << x;
    for (int x : {16, 34})
        EXPECT_EQ(alphaAt(large, x, 28), 0) << x;
    // Ten pixels above the middle disc's centre, outside its radius of 7.
    EXPECT_EQ(alphaAt(large, 25, 18), 0);

    // Scale 2: a second entry; the quad still covers the item rectangle.
    PixelImage doubled = frame(30, 30, 2, [&](CanvasPainter& p) {
        drawsFromCache = more.drawsFromCache(p, KRect(0, 0, 25, 28), KRect(0, 0, 25, 28));
        more.draw(p, KRect(0, 0, 25, 28), Color(0));
    });
    EXPECT_EQ(drawsFromCache, 1);
    EXPECT_EQ(VT::cacheSize(), before + 2);
    // 25 x 28 units at scale 2 are 50 x 56 pixels, so the sample points of the enlarged icon apply
    // here too.
    for (int x : {7, 25, 43})
        EXPECT_EQ(alphaAt(doubled, x, 28), 255) << x;
    EXPECT_EQ(alphaAt(doubled, 16, 28), 0);
}

TEST_F(VectorTextureDrawing, CachedIconsMatchTheirVectorsAndTakeTheColour)
{
    const Color blue = Color::fromArgb(0xFF2040C0);
    for (uint8_t kind = 1; kind <= 13; ++kind) {
        const VT icon{VT::Kind(kind)};
        const auto [w, h] = icon.size();
        const KRect box(0, 0, float(w), float(h));
        PixelImage cached = frame(float(w), float(h), 1, [&](CanvasPainter& p) { icon.draw(p, box, blue); });
        // drawVectors bypasses the choice that draw() makes, which gives the image to compare
        // with.
        PixelImage vectors = frame(float(w), float(h), 1, [&](CanvasPainter& p) {
            NVGPainter vg(p);
            icon.drawVectors(vg, blue);
        });
        double sum = 0, ink = 0;
        for (size_t i = 0; i < cached.pixels.size(); ++i) {
            for (int shift = 0; shift < 32; shift += 8)
                sum += std::abs(int((cached.pixels[i] >> shift) & 0xFF) - int((vectors.pixels[i] >> shift) & 0xFF));
            ink += double(cached.pixels[i] >> 24);
        }
        EXPECT_LE(sum / double(cached.pixels.size() * 4), 2.0) << int(kind);
        // Total alpha must exceed that of ten opaque pixels; otherwise two blank images would
        // count as a match.
        EXPECT_GT(ink, 255.0 * 10) << int(kind); // something is drawn
    }
}

TEST_F(VectorTextureDrawing, VectorsDrawnIntoALayerMatchTheRoot)
{
    // A layer keeps y where the root turns it: fills and fringes must not be
    // culled there (a convex disc and a stencilled ring).
    auto shapes = [](NVGPainter& vg) {
        vg.circle(12, 20, 8);
        vg.setFillColor(Color::fromArgb(0xFF2040C0));
        vg.fill();
        vg.circle(30, 20, 8);
        // The inner circle is marked as a hole, so the disc of radius 8 becomes a ring with an
        // empty centre.
        vg.circle(30, 20, 4);
        vg.pathWinding(NVGPainter::Hole);
        vg.fill();
    };
    PixelImage direct = frame(40, 40, 1, [&](CanvasPainter& p) {
        NVGPainter vg(p);
        shapes(vg);
    });
    PixelImage layered = frame(40, 40, 1, [&](CanvasPainter& p) {
        // Layer and target rectangle are both 40 x 40 at scale 1, so layer pixels fall one to one
        // on the root's.
        CanvasPaintLayer* layer = p.newLayer(40, 40, 1, 0, [&](const CanvasPainter& lp, CanvasPaintLayer*) {
            NVGPainter vg(lp);
            shapes(vg);
        });
        p.drawLayer(KRect(0, 0, 40, 40), layer);
    });
    // Checks the direct image on its own first: the comparison alone would accept two images with
    // the same mistake.
    EXPECT_EQ(alphaAt(direct, 12, 20), 255);
    EXPECT_EQ(alphaAt(direct, 30, 20), 0);
    EXPECT_EQ(compareImages(layered, direct), "");
}

TEST(VectorTextureKinds, DistanceFieldAlphaWindow)
{
    // Small glyphs get a lower edge and a wider band; both clamp to 0..1.
    const struct {
        // In these rows the band's half width is 0.06 / q: 0.2 at 0.3, 0.1 at 0.6 and 0.4 at 0.15.
        // At 0.15 the centre has also moved from 0.5 down to 0.435. At 0.1 a half width of 0.6
        // would pass both ends, so the clamp leaves 0 to 1.
        float q, min, max;
    } cases[] = {{0.3f, 0.5f - 0.2f, 0.5f + 0.2f}, {0.6f, 0.4f, 0.6f}, {0.15f, 0.035f, 0.835f}, {0.1f, 0.0f, 1.0f},
        {1.0f, 0.44f, 0.56f}};
    for (const auto& c : cases) {
        const auto [lo, hi] = VT::alphaWindow(c.q);
        EXPECT_NEAR(lo, c.min, 1e-5) << c.q;
        EXPECT_NEAR(hi, c.max, 1e-5) << c.q;
    }
}

TEST_F(VectorTextureDrawing, SmallSymbolsFromTheirBoundsSampleTheDistanceField)
{
    const VT search{VT::Symbol(20)};
    const KRect bounds = search.glyphs()[0].path.bounds;
    const auto [w, h] = search.size();
    // field and large start as the opposite of what is expected, so the test fails if the callback
    // does not set them.
    bool field = false, fullSource = true, large = true;
    const Color green = Color::fromArgb(0xFF118833);
    PixelImage fromField = frame(float(w), float(h), 1, [&](CanvasPainter& p) {
        field = search.drawsFromDistanceField(p, bounds, bounds);
        fullSource = search.drawsFromDistanceField(p, KRect(0, 0, float(w), float(h)), KRect(0, 0, float(w), float(h)));
        // 24 points x 9 = 216 target units: drawn as vectors.
        large = search.drawsFromDistanceField(p, KRect(0, 0, bounds.width() * 9, bounds.height() * 9), bounds);
        search.draw(p, bounds, bounds, green);
    });
    EXPECT_TRUE(field);
    // The full size matches the glyph's bounds only if the outline ends exactly there, which
    // depends on the font, so the expected answer is computed.
    EXPECT_EQ(fullSource, bounds.x1 == float(w) && bounds.y1 == float(h));
    EXPECT_FALSE(large);
    PixelImage fromVectors = frame(float(w), float(h), 1, [&](CanvasPainter& p) {
        NVGPainter vg(p);
        // Moves the vectors to the corner where the field version was drawn, so that the pixels
        // line up.
        vg.translate(bounds.x0, bounds.y0);
        search.drawVectors(vg, green);
    });
    // The same glyph: ink in the same places, edges within the field's blur.
    double sum = 0, ink = 0;
    for (size_t i = 0; i < fromField.pixels.size(); ++i) {
        // Only alpha is compared, with a looser mean than for cached icons, because the field
        // softens edges.
        sum += std::abs(int(fromField.pixels[i] >> 24) - int(fromVectors.pixels[i] >> 24));
        ink += double(fromVectors.pixels[i] >> 24);
    }
    EXPECT_GT(ink, 255.0 * 20);
    EXPECT_LE(sum / double(fromField.pixels.size()), 10.0);
}

TEST_F(VectorTextureDrawing, ActivityIndicatorSpokesFadeByTheirAlphas)
{
    // Drawn 10x (200 x 200): spoke i's middle lies 7.5 points left of the
    // centre turned by -30 i degrees.
    const int gray[12] = {98, 86, 75, 64, 53, 42, 31, 31, 31, 31, 31, 31};
    const VT spinner(VT::ActivityIndicatorGray);
    PixelImage image = frame(
        200, 200, 1, [&](CanvasPainter& p) { spinner.draw(p, KRect(0, 0, 200, 200), Color::fromArgb(0xFF000000)); });
    for (int i = 0; i < 12; ++i) {
        // Spoke 0 is sampled at (25, 100), left of the centre; spoke 3, at -90 degrees, at (100,
        // 175), below it.
        const double a = -30.0 * i * M_PI / 180.0;
        const int x = int(std::lround(100 + 75 * -std::cos(a)));
        const int y = int(std::lround(100 + 75 * -std::sin(a)));
        EXPECT_NEAR(alphaAt(image, x, y), gray[i], 1) << "spoke " << i;
    }
    // The spokes leave the middle free, so it must stay transparent.
    EXPECT_EQ(alphaAt(image, 100, 100), 0);
}

TEST_F(VectorTextureDrawing, NothingForNoneEmptyOrNonFiniteRectangles)
{
    const VT details(VT::Details);
    const VT none(VT::None);
    // All the calls share one frame, so a single pixel from any of them fails the test.
    PixelImage image = frame(30, 30, 1, [&](CanvasPainter& p) {
        none.draw(p, KRect(0, 0, 30, 30), Color(0));
        details.draw(p, KRect(0, 0, 0, 30), Color(0));
        details.draw(p, KRect(0, 0, 30, 30), KRect(0, 0, 0, 0), Color(0));
        details.draw(p, KRect(0, 0, NAN, 30), Color(0));
        details.draw(p, KRect(0, 0, INFINITY, 30), Color(0));
    });
    // Stops at the first painted pixel instead of reporting up to 900 failures.
    for (uint32_t pixel : image.pixels)
        ASSERT_EQ(pixel, 0u);
}

TEST_F(VectorTextureDrawing, TheIconCacheIsBoundedByLeastRecentUse)
{
    const VT more(VT::TabBarMore);
    // An animated scale: each frame another device pixel scale.
    for (int i = 0; i < VT::CacheLimit + 10; ++i) {
        // Steps of 1/256 are exact in a float, so no two frames share a scale and each asks for
        // its own entry, ten more than the limit.
        const float scale = 1.0f + float(i) / 256.0f;
        frame(30, 30, scale, [&](CanvasPainter& p) { more.draw(p, KRect(0, 0, 25, 28), Color(0)); });
    }
    // Holds whatever earlier tests left in the cache; which entries were dropped is not checked.
    EXPECT_EQ(VT::cacheSize(), VT::CacheLimit);
}

} // namespace
