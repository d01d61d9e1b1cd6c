/*
 * Checks the 8-bit distance images built from outlines: their sizes, the level at chosen pixels,
 * the inputs that yield nothing, and the sharing of image buffers. Levels run from 0 outside to
 * 255 inside, cross 127.5 on the outline and change by 25.5 a pixel, so they saturate 5 pixels
 * from the edge. An image is the scaled outline plus a 5-pixel margin and the caller's border on
 * each side. Simple boxes give values worked out by hand; glyphs and a self-crossing path are
 * compared with distances measured from the polygonizer's edges.
 */
#include "core/glyphs/df_distance_field.h"

#include "core/glyphs/df_polygonizer.h"
#include "core/vector_path/platform/path_builder.h"
#include "core/vector_path/vector_path.h"
#include "support/glyph_polygons.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The given size replaces the path's bounds, so a box can lie inside larger bounds, as 4 to 868
// within 872 does below.
DFVectorPath box(double x0, double y0, double x1, double y1, double width, double height)
{
    KPathBuilder b;
    b.moveTo(x0, y0);
    b.lineTo(x1, y0);
    b.lineTo(x1, y1);
    b.lineTo(x0, y1);
    b.close();
    DFVectorPath path(b);
    path.bounds = {0, 0, float(width), float(height)};
    return path;
}

uint8_t pixel(const DFAlphaImage& image, int x, int y)
{
    // Rows start bytesPerLine() apart, which can exceed the width: 16 bytes for 14 pixels.
    return image.constBits()[size_t(y) * size_t(image.bytesPerLine()) + size_t(x)];
}

bool ringIsZero(const DFAlphaImage& image, int border)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((x < border || y < border || x >= image.width() - border || y >= image.height() - border) &&
                pixel(image, x, y) != 0)
                return false;
    return true;
}

TEST(DFDistanceFieldTest, Sizes)
{
    EXPECT_EQ(outlineFontSize(true), 864);
    EXPECT_EQ(outlineFontSize(false), 864);

    int32_t margin = 0;
    const DFVectorPath empty;
    DFFieldSize size = distanceFieldSize(empty, true, 2, &margin);
    EXPECT_EQ(margin, 5);
    // No outline leaves only margins and borders: 2 * 5 + 2 * 2 = 14.
    EXPECT_EQ(size.width, 14);
    EXPECT_EQ(size.height, 14);
    margin = 0;
    DFAlphaImage image = buildDistanceField(empty, true, 2, &margin);
    EXPECT_EQ(margin, 5);
    ASSERT_EQ(image.width(), 14);
    ASSERT_EQ(image.height(), 14);
    EXPECT_EQ(image.bytesPerLine(), 16);
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 14; ++x)
            EXPECT_EQ(pixel(image, x, y), 0);

    image = buildDistanceField(box(0, 0, 80, 40, 80, 40), true, 2);
    // The fine scale reads 8 units a pixel: 80 / 8 + 10 + 4 = 24 wide, and 40 / 8 + 10 + 4 = 19
    // high.
    EXPECT_EQ(image.width(), 24);
    EXPECT_EQ(image.height(), 19);
    EXPECT_TRUE(ringIsZero(image, 2));
    // 2.5 pixels inside the 5-pixel-high box.
    EXPECT_NEAR(pixel(image, 12, 9), 127.5 + 2.5 * 25.5, 1);

    size = distanceFieldSize(box(0, 0, 864, 864, 864, 864), true, 2);
    EXPECT_EQ(size.width, 122);
    EXPECT_EQ(size.height, 122);
    // The coarse scale reads 16 units a pixel.
    size = distanceFieldSize(box(0, 0, 864, 864, 864, 864), false, 0);
    EXPECT_EQ(size.width, 64);
}

TEST(DFDistanceFieldTest, ValuesInsideOutsideAndOnTheEdge)
{
    // Edges at field x 5.5 and 113.5: the centres of columns 5 and 113.
    const DFAlphaImage image = buildDistanceField(box(4, 4, 868, 868, 872, 872), true, 2);
    // 872 / 8 = 109, plus 10 and 4: the width follows the bounds, not the box's own 864 units.
    ASSERT_EQ(image.width(), 123);
    const int b = 2;
    for (int y = 30; y < 90; y += 7) {
        // Column 0 has its centre 5.5 pixels outside the edge and column 11 is 6 inside, both past
        // the 5-pixel range.
        EXPECT_EQ(pixel(image, b + 0, b + y), 0) << y;
        EXPECT_GE(pixel(image, b + 5, b + y), 127) << y;
        EXPECT_LE(pixel(image, b + 5, b + y), 128) << y;
        EXPECT_GE(pixel(image, b + 113, b + y), 127) << y;
        EXPECT_LE(pixel(image, b + 113, b + y), 128) << y;
        EXPECT_EQ(pixel(image, b + 11, b + y), 255) << y;
        EXPECT_EQ(pixel(image, b + 60, b + y), 255) << y;
        // Two pixels outside, three inside: 25.5 levels a pixel.
        EXPECT_NEAR(pixel(image, b + 3, b + y), 127.5 - 2 * 25.5, 1) << y;
        EXPECT_NEAR(pixel(image, b + 8, b + y), 127.5 + 3 * 25.5, 1) << y;
    }
    EXPECT_TRUE(ringIsZero(image, 2));
}

TEST(DFDistanceFieldTest, HoleAndWideField)
{
    // A square ring: the hole's middle reads 0.
    KPathBuilder b;
    b.moveTo(0, 0);
    b.lineTo(800, 0);
    b.lineTo(800, 800);
    b.lineTo(0, 800);
    b.close();
    b.moveTo(200, 200);
    b.lineTo(200, 600);
    b.lineTo(600, 600);
    b.lineTo(600, 200);
    b.close();
    const DFAlphaImage ring = buildDistanceField(DFVectorPath(b), true, 0);
    ASSERT_EQ(ring.width(), 110);
    // The hole spans 30 to 80 in the field, so this centre at 55.5 is 24.5 pixels from the nearest
    // side. Column 15 lies 10.5 pixels inside the ring's band.
    EXPECT_EQ(pixel(ring, 55, 55), 0);
    EXPECT_EQ(pixel(ring, 15, 55), 255);

    // Wider than 255 pixels: rows fill to the outline's right edge.
    const DFAlphaImage wide = buildDistanceField(box(0, 0, 2400, 160, 2400, 160), true, 1);
    ASSERT_EQ(wide.width(), 312);
    for (int x = 1 + 11; x < 1 + 300; ++x)
        ASSERT_EQ(pixel(wide, x, 1 + 15), 255) << x;
    // The right edge at field x 305: half a pixel outside, then the margin.
    EXPECT_NEAR(pixel(wide, 1 + 305, 1 + 15), 127.5 - 0.5 * 25.5, 1);
    EXPECT_EQ(pixel(wide, 1 + 310, 1 + 15), 0);
}

TEST(DFDistanceFieldTest, BuildsNothingForWhatCannotBeBuilt)
{
    // Beyond a page, non-finite points or bounds, a negative border: size
    // 0 x 0 and an empty image.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    DFVectorPath tooWide = box(0, 0, 30000, 100, 30000, 100);
    DFVectorPath nanPoint = box(0, 0, 100, 100, 100, 100);
    // The bounds stay 100 x 100, so only a look at the points can refuse this path; the same goes
    // for farPoint.
    nanPoint.points[2].x = nan;
    DFVectorPath nanBounds = box(0, 0, 100, 100, 100, 100);
    nanBounds.bounds.x1 = nan;
    DFVectorPath farPoint = box(0, 0, 100, 100, 100, 100);
    farPoint.points[1].x = 1e9f;
    for (const DFVectorPath* path : {&tooWide, &nanPoint, &nanBounds, &farPoint}) {
        const DFFieldSize size = distanceFieldSize(*path, true, 2);
        EXPECT_EQ(size.width, 0);
        EXPECT_EQ(size.height, 0);
        EXPECT_TRUE(buildDistanceField(*path, true, 2).isNull());
    }
    EXPECT_TRUE(buildDistanceField(box(0, 0, 100, 100, 100, 100), true, -1).isNull());
    // At the coarse scale the 30,000-unit glyph fits a page and is built.
    const DFAlphaImage coarse = buildDistanceField(tooWide, false, 2);
    ASSERT_FALSE(coarse.isNull());
    EXPECT_EQ(coarse.width(), 1875 + 10 + 4);
    // The box spans 5 to 11.25 down the field and this centre is at 8.5, so the edge at 11.25 is
    // nearest, 2.75 pixels away.
    EXPECT_NEAR(pixel(coarse, 900, 2 + 8), 127.5 + 2.75 * 25.5, 1);
}

TEST(DFDistanceFieldTest, CopyOnWrite)
{
    DFAlphaImage a(5, 3);
    ASSERT_FALSE(a.isNull());
    EXPECT_EQ(a.bytesPerLine(), 8);
    a.fill(7);
    DFAlphaImage b = a;
    EXPECT_EQ(b.constBits(), a.constBits());
    // Writing gives b a buffer of its own; until here both read the same one.
    b.fill(9);
    EXPECT_NE(b.constBits(), a.constBits());
    // A row of 5 pixels takes 8 bytes, and fill() writes the padding as well.
    for (int i = 0; i < 8 * 3; ++i) {
        EXPECT_EQ(a.constBits()[i], 7);
        EXPECT_EQ(b.constBits()[i], 9);
    }
    DFAlphaImage c = a;
    c.bits()[0] = 1;
    EXPECT_EQ(a.constBits()[0], 7);
    EXPECT_EQ(c.constBits()[23], 7); // the whole buffer was copied
    c.release();
    EXPECT_TRUE(c.isNull());
    EXPECT_EQ(c.width(), 0);
    EXPECT_TRUE(DFAlphaImage(0, 4).isNull());
    EXPECT_TRUE(DFAlphaImage(-1, 4).isNull());
}

// The field against a brute-force signed distance to the same polygons at
// each pixel's centre: within one level on 99 % of the pixels.
void compareWithBruteForce(const DFVectorPath& path, const char* what)
{
    const int border = 2;
    const DFAlphaImage image = buildDistanceField(path, true, border);
    ASSERT_FALSE(image.isNull()) << what;
    std::vector<DFFixedPoint> vertices;
    std::vector<uint32_t> indices;
    // The same margin and scale as the field's, with vertices in 1/256 pixel. The margin is fixed
    // here, so the path's bounds must start at 0, 0.
    ASSERT_TRUE(polygonizeOutline(path, {5, 5, 1.0 / 8, 1.0 / 8}, vertices, indices));
    const auto edges = GlyphTest::edgesOf(GlyphTest::contoursOf(vertices, indices));
    const int width = image.width() - 2 * border, height = image.height() - 2 * border;
    int close = 0;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            const double x = c * 256.0 + 128, y = r * 256.0 + 128;
            double best = HUGE_VAL;
            for (const auto& e : edges) {
                const double dx = double(e.b.x) - e.a.x, dy = double(e.b.y) - e.a.y;
                // The nearest point of the edge's line, held between the edge's two ends.
                const double t = std::clamp(((x - e.a.x) * dx + (y - e.a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
                best = std::min(best, std::hypot(e.a.x + t * dx - x, e.a.y + t * dy - y));
            }
            const double sign = GlyphTest::insideAt(edges, x, y) ? -1 : 1;
            // 6528 is 25.5 levels times 256, and 32640 is 127.5 times 256. On the edge the result
            // is 32640 >> 8 = 127; 5 pixels inside, value is -32640 and the result 65280 >> 8 =
            // 255.
            const double value = std::clamp(sign * best / 256 * 6528, -32640.0, 32640.0);
            const int expected = (32640 - int(std::lround(value))) >> 8;
            if (std::abs(int(pixel(image, c + border, r + border)) - expected) <= 1)
                ++close;
        }
    }
    EXPECT_GE(close, int(0.99 * width * height)) << what << ": " << close << " of " << width * height;
}

TEST(DFDistanceFieldTest, AgainstBruteForceDistance)
{
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(
        FT_New_Face(library, "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf", 0, &face), 0);
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 864), 0);
    for (const char* text : {"A", "g", "@"}) {
        DFVectorPath path = GlyphTest::glyphPath(face, FT_Get_Char_Index(face, FT_ULong(text[0])));
        ASSERT_GT(path.count, 0) << text;
        // Moves the corner of the bounds to 0, 0, where compareWithBruteForce needs it.
        path.translate(-path.bounds.x0, -path.bounds.y0);
        compareWithBruteForce(path, text);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    KPathBuilder eight;
    // The two diagonals cross at 400, 400, a point the path itself does not list.
    eight.moveTo(0, 0);
    eight.lineTo(800, 800);
    eight.lineTo(800, 0);
    eight.lineTo(0, 800);
    eight.close();
    compareWithBruteForce(DFVectorPath(eight), "figure-eight");
}

} // namespace
