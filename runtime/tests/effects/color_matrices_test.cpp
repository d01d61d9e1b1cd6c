/*
 * Checks the sepia, tint and saturation matrices on the CPU by multiplying them with one
 * premultiplied colour and comparing the result with values worked out by hand. Off amounts must
 * give the identity, and no GL context is involved.
 */
#include "runtime/effects/color_matrices.h"

#include "core/color/color.h"
#include "runtime/paint/canvas_programs.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

namespace {

using Rgba = std::array<float, 4>;

Rgba transformed(const Matrix4& m, const Rgba& c)
{
    // Starts at zero because the products are summed into it. Nothing is clamped, so the matrix's
    // raw output is compared.
    Rgba out{};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            out[size_t(row)] += m(row, column) * c[size_t(column)];
    return out;
}

void expectNear(const Rgba& actual, const Rgba& expected, const char* what)
{
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << what << " channel " << i;
}

const Rgba content{0.5f, 0.25f, 0.1f, 0.5f}; // premultiplied
// Taken from the premultiplied channels, so it already includes the alpha: 0.1063 + 0.1788 +
// 0.0072 = 0.2923.
const float luma = 0.2126f * 0.5f + 0.7152f * 0.25f + 0.0722f * 0.1f;

TEST(ColorMatrices, SepiaAtFullAmountAndItsIdentities)
{
    const Matrix4 full = sepiaColorMatrix(1);
    const float rows[3][3] = {{0.393f, 0.769f, 0.189f}, {0.349f, 0.686f, 0.168f}, {0.272f, 0.534f, 0.131f}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(full(r, c), rows[r][c]);
    // The last diagonal entry of 1 carries alpha through unchanged.
    EXPECT_EQ(full(3, 3), 1.0f);
    for (float amount : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()})
        expectNear(transformed(sepiaColorMatrix(amount), content), content, "sepia off");
    // Amounts above 1 act as 1, so 7 must give the full sepia.
    expectNear(transformed(sepiaColorMatrix(7), content), transformed(full, content), "sepia above 1");
}

TEST(ColorMatrices, TintStyles)
{
    const Color red(0xFF0000u), white(0xFFFFFFu);
    // Alpha at full amount: the tint where the content is, its alpha kept.
    expectNear(transformed(tintColorMatrix(TintStyle::Alpha, red, 1), content), {0.5f, 0, 0, 0.5f}, "alpha red");
    // Luminance half-way with white: half-way to the luminance image.
    const Rgba half{(content[0] + luma) / 2, (content[1] + luma) / 2, (content[2] + luma) / 2, content[3]};
    expectNear(transformed(tintColorMatrix(TintStyle::Luminance, white, 0.5f), content), half, "luminance white");
    // Luminance at full amount: luminance times the premultiplied tint.
    const Color tint = Color(0x336699u).withOpacity(0.5f);
    // Read back from the colour because withOpacity truncates: 0.5 is stored as 127 of 255, about
    // 0.498, and using 0.5 would miss the 1e-5 tolerance.
    const float a = tint.alphaF();
    expectNear(transformed(tintColorMatrix(TintStyle::Luminance, tint, 1), content),
        {luma * tint.redF() * a, luma * tint.greenF() * a, luma * tint.blueF() * a, content[3] * a}, "luminance full");
    for (float amount : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN()})
        for (TintStyle style : {TintStyle::Alpha, TintStyle::Luminance})
            expectNear(transformed(tintColorMatrix(style, red, amount), content), content, "tint off");
}

TEST(ColorMatrices, GrayscaleIsSaturationAtOneMinusAmount)
{
    // Grayscale 1 is pure luminance; 0.3 is saturation 0.7.
    expectNear(transformed(colorMatrixSaturation(0), content), {luma, luma, luma, content[3]}, "grey");
    const Rgba partial = transformed(colorMatrixSaturation(0.7f), content);
    // For the first channel this is 0.7 * 0.5 + 0.3 * 0.2923, about 0.438.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(partial[i], 0.7f * content[i] + 0.3f * luma, 1e-5f);
}

} // namespace
