/*
 * Builds a target's projection from viewport units to GL clip space, and derives pixel scales from
 * transforms.
 */
#include "runtime/paint/item_paint_data.h"

#include <cmath>

ItemWorldData ItemWorldData::build(uint8_t kind, const KRect& p, const KRect& v, const Matrix4& t, float s)
{
    ItemWorldData world;
    Matrix4 projection;
    if ((kind & 0xF) == RootTarget)
        projection.scale(1, -1);
    // An empty side counts as 1, which keeps the divisions below finite.
    const float vw = v.width() != 0 ? v.width() : 1;
    const float vh = v.height() != 0 ? v.height() : 1;
    projection.translate(-1, -1, -32767.0f / 32768.0f);
    projection.scale(2 / vw, 2 / vh, 65537.0f / 2147483648.0f);
    projection.translate(-v.x0, -v.y0);
    projection *= t;
    world.projection = projection;
    world.inverseProjection = projection.inverted();
    world.scale = s;
    world.pixelSize[0] = std::floor(p.width() * s);
    world.pixelSize[1] = std::floor(p.height() * s);
    // The mean of both axis ratios: p of 800x600 over v of 400x300 at s = 1 gives (2 + 2) / 2 = 2.
    world.pixelDensity = (p.height() / vh + p.width() / vw) * s / 2;
    world.flags = kind & 0xF;
    return world;
}

float ItemPaintData::pixelScale() const
{
    return pixelScale(transform);
}

float ItemPaintData::pixelScale(const Matrix4& m) const
{
    const Matrix4 product = target ? target->inverseProjection * m : m;
    // Scales of 2 and 8 give sqrt(16) = 4; fabs covers mirrored transforms, whose determinant is
    // negative.
    return std::sqrt(std::fabs(product.determinant()));
}

ItemPaintData& ItemPaintData::shared()
{
    static ItemPaintData state;
    return state;
}
