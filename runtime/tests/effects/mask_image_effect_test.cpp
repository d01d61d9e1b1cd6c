#include "runtime/effects/mask_image_effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

namespace {

// A segment word: the length in 1/32 pixel above bit 0, bit 0 for fixed.
uint32_t fixed(float pixels)
{
    return uint32_t(pixels * 32) << 1 | 1;
}
uint32_t stretch(float pixels)
{
    return uint32_t(pixels * 32) << 1;
}

Texture::NineGrid patch(std::initializer_list<uint32_t> horizontal, std::initializer_list<uint32_t> vertical)
{
    Texture::NineGrid grid;
    grid.horizontal = horizontal;
    grid.vertical = vertical;
    for (uint32_t e : grid.horizontal)
        grid.fixedWidth += (e & 1) ? float(e >> 1) / 32 : 0;
    for (uint32_t e : grid.vertical)
        grid.fixedHeight += (e & 1) ? float(e >> 1) / 32 : 0;
    return grid;
}

const _Vector2<float> kLayer[4] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}}; // a layer stored bottom up

std::vector<float> columnsX(const std::vector<MaskImageEffect::Vertex>& v, size_t columns)
{
    std::vector<float> out;
    for (size_t i = 0; i < columns; ++i)
        out.push_back(v[i].x);
    return out;
}

TEST(MaskImageGrid, WithoutAPatchOneQuadMapsTheMaskCorners)
{
    const MaskImageEffect::MaskRect mask{0.25f, 0.5f, 0.75f, 1.0f, 32, 32};
    std::vector<MaskImageEffect::Vertex> v;
    std::vector<uint16_t> indices;
    ASSERT_TRUE(MaskImageEffect::gridVertices(nullptr, mask, 100, 50, kLayer, v, indices));
    ASSERT_EQ(v.size(), 4u);
    const float expected[4][6] = {
        {0, 0, 0, 1, 0.25f, 0.5f}, {100, 0, 1, 1, 0.75f, 0.5f}, {0, 50, 0, 0, 0.25f, 1}, {100, 50, 1, 0, 0.75f, 1}};
    for (int i = 0; i < 4; ++i) {
        const float got[6] = {v[i].x, v[i].y, v[i].s, v[i].t, v[i].maskS, v[i].maskT};
        for (int k = 0; k < 6; ++k)
            EXPECT_FLOAT_EQ(got[k], expected[i][k]) << i << " " << k;
    }
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 2, 1, 2, 3}));
}

// Columns of a patch of fixed 8, stretchable 16, fixed 8 on a 32-pixel mask,
// on items narrower and wider than the fixed total; rows likewise.
TEST(MaskImageGrid, FixedPartsKeepTheirSizeOrShrinkAndStretchablePartsTakeTheRest)
{
    const Texture::NineGrid grid = patch({fixed(8), stretch(16), fixed(8)}, {fixed(4), stretch(24), fixed(4)});
    const MaskImageEffect::MaskRect mask{0, 0, 1, 1, 32, 32};
    const struct {
        float w, h;
        std::vector<float> xs;
    } cases[] = {
        {64, 32, {0, 8, 56, 64}}, // fixed 1, stretchable (64 - 16) / (32 - 16)
        {16, 32, {0, 8, 8, 16}}, // exactly the fixed total: stretchable parts vanish
        {8, 32, {0, 4, 4, 8}}, // narrower: fixed parts shrink by 8 / 16
    };
    for (const auto& c : cases) {
        std::vector<MaskImageEffect::Vertex> v;
        std::vector<uint16_t> indices;
        ASSERT_TRUE(MaskImageEffect::gridVertices(&grid, mask, c.w, c.h, kLayer, v, indices)) << c.w;
        ASSERT_EQ(v.size(), 16u);
        EXPECT_EQ(columnsX(v, 4), c.xs) << c.w;
        EXPECT_EQ(indices.size(), 9u * 6u);
        // Mask coordinates follow the segments' own lengths, whatever the item.
        EXPECT_FLOAT_EQ(v[1].maskS, 0.25f);
        EXPECT_FLOAT_EQ(v[2].maskS, 0.75f);
        EXPECT_FLOAT_EQ(v[3].maskS, 1.0f);
        // Layer coordinates follow the position in the item.
        EXPECT_FLOAT_EQ(v[1].s, c.xs[1] / c.w);
        EXPECT_FLOAT_EQ(v[4].y, 4.0f);
        EXPECT_FLOAT_EQ(v[4].t, 1 - 4.0f / c.h);
        EXPECT_FLOAT_EQ(v[15].y, c.h);
    }
    // The second cell's triangles.
    std::vector<MaskImageEffect::Vertex> v;
    std::vector<uint16_t> indices;
    ASSERT_TRUE(MaskImageEffect::gridVertices(&grid, mask, 64, 32, kLayer, v, indices));
    EXPECT_EQ(
        std::vector<uint16_t>(indices.begin() + 6, indices.begin() + 12), (std::vector<uint16_t>{1, 2, 5, 2, 5, 6}));
}

// A patch whose fixed parts fill the whole mask leaves nothing to stretch:
// the stretchable parts get scale 0 instead of a division by 0.
TEST(MaskImageGrid, FixedPartsFillingTheMaskGiveStretchablePartsScaleZero)
{
    const Texture::NineGrid grid = patch({fixed(16), stretch(0), fixed(16)}, {fixed(32)});
    const MaskImageEffect::MaskRect mask{0, 0, 1, 1, 32, 32};
    std::vector<MaskImageEffect::Vertex> v;
    std::vector<uint16_t> indices;
    ASSERT_TRUE(MaskImageEffect::gridVertices(&grid, mask, 64, 64, kLayer, v, indices));
    for (const auto& vertex : v) {
        ASSERT_TRUE(std::isfinite(vertex.x) && std::isfinite(vertex.s) && std::isfinite(vertex.maskS));
    }
    EXPECT_EQ(columnsX(v, 4), (std::vector<float>{0, 16, 16, 32}));
}

// Patches from side files are checked: too many grid vertices for 16-bit
// indices, or segments longer than the mask, drop the patch.
TEST(MaskImageGrid, PatchesPastTheLimitsAreRefused)
{
    const MaskImageEffect::MaskRect mask{0, 0, 1, 1, 32, 32};
    std::vector<MaskImageEffect::Vertex> v;
    std::vector<uint16_t> indices;
    Texture::NineGrid many;
    many.horizontal.assign(256, stretch(0.0625f));
    many.vertical.assign(256, stretch(0.0625f)); // 257 x 257 vertices
    EXPECT_FALSE(MaskImageEffect::gridVertices(&many, mask, 32, 32, kLayer, v, indices));
    EXPECT_TRUE(v.empty());
    many.vertical.assign(254, stretch(0.0625f)); // 257 x 255 fit
    EXPECT_TRUE(MaskImageEffect::gridVertices(&many, mask, 32, 32, kLayer, v, indices));
    EXPECT_EQ(v.size(), 257u * 255u);
    const Texture::NineGrid wide = patch({fixed(8), stretch(30)}, {stretch(32)});
    EXPECT_FALSE(MaskImageEffect::gridVertices(&wide, mask, 32, 32, kLayer, v, indices));
    const Texture::NineGrid tall = patch({stretch(32)}, {fixed(40)});
    EXPECT_FALSE(MaskImageEffect::gridVertices(&tall, mask, 32, 32, kLayer, v, indices));
}

} // namespace
