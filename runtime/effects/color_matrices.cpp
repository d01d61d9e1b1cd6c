/*
 * Builds the tint and sepia matrices from an amount forced into 0 to 1, blending linearly from the
 * identity to the full effect.
 */
#include "runtime/effects/color_matrices.h"

#include "core/color/color.h"
#include "runtime/paint/canvas_programs.h"

#include <cmath>

namespace {

float unit(float amount)
{
    // Negated so that NaN, which fails the comparison, also ends up as 0.
    if (!(amount > 0))
        return 0;
    return amount < 1 ? amount : 1;
}

} // namespace

Matrix4 tintColorMatrix(TintStyle style, Color color, float amount)
{
    const float x = unit(amount), c = 1 - x;
    const float r = color.redF(), g = color.greenF(), b = color.blueF(), a = color.alphaF();
    if (style == TintStyle::Alpha) {
        // Row by row: each output channel keeps c of itself and takes x of
        // the tint scaled by the content's alpha.
        return Matrix4(c, 0, 0, x * a * r, //
            0, c, 0, x * a * g, //
            0, 0, c, x * a * b, //
            0, 0, 0, c + a * x);
    }
    const Matrix4 tint = Matrix4(r * a * x + c, 0, 0, 0, //
        0, g * a * x + c, 0, 0, //
        0, 0, b * a * x + c, 0, //
        0, 0, 0, a * x + c);
    // With column vectors the right-hand factor acts first: desaturate, then scale. For x = 0.5, a
    // = 1 and r = 0.2 red is scaled by 0.2 * 0.5 + 0.5 = 0.6.
    return tint * colorMatrixSaturation(c);
}

Matrix4 sepiaColorMatrix(float amount)
{
    const double a = 1 - double(unit(amount));
    // At a = 1 this is the identity (0.393 + 0.607 = 1, 0.769 - 0.769 = 0), at a = 0 the plain
    // sepia weights.
    return Matrix4(float(0.393 + 0.607 * a), float(0.769 - 0.769 * a), float(0.189 - 0.189 * a), 0, //
        float(0.349 - 0.349 * a), float(0.686 + 0.314 * a), float(0.168 - 0.168 * a), 0, //
        float(0.272 - 0.272 * a), float(0.534 - 0.534 * a), float(0.131 + 0.869 * a), 0, //
        0, 0, 0, 1);
}
