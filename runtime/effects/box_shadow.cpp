/*
 * Turns box shadow parameters into a sigma, a corner radius, bounds and recorded draws.
 * boxShadowBounds and drawBoxShadow both grow the spread box by three sigmas and reject the same
 * sizes and offsets, so a change to one must be made in the other or the bounds stop matching what
 * is drawn.
 */
#include "runtime/effects/box_shadow.h"

#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/draw_ops/shadow.h"
#include "runtime/paint/frame_recorder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

bool finite(float a, float b, float c, float d)
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

} // namespace

// A blur radius of 10 gives 5; zero, negative and NaN give 0.1, so sigma stays above zero.
// Infinity passes through, and the callers reject it.
float boxShadowSigma(float blurRadius)
{
    const float sigma = std::isnan(blurRadius) ? 0 : blurRadius * 0.5f;
    return std::max(sigma, 0.1f);
}

float boxShadowRadius(float radius, float spread, float width, float height)
{
    float r = std::max(radius, 0.0f);
    if (!(r != 0))
        return 0;
    float s = spread;
    // Radius 10 with spread 20 gives t = -0.5 and a factor of 0.875, so 17.5 is added and the
    // result is 27.5 before the cap at half the shorter side. At s = r the factor is 1, so there
    // is no jump.
    if (s > r) {
        const float t = r / s - 1;
        s *= t * t * t + 1;
    }
    return std::max(std::min(std::min(width, height) * 0.5f, r + s), 0.0f);
}

KRect boxShadowBounds(const KRect& rect, float dx, float dy, float blurRadius, float spread)
{
    const float w = rect.width() + 2 * spread, h = rect.height() + 2 * spread;
    // Both sides are above zero here, so testing their sum also catches an infinite one.
    if (!(w > 0) || !(h > 0) || !finite(dx, dy, spread, w + h))
        return KRect(0, 0, 0, 0);
    const float e = spread + 3 * boxShadowSigma(blurRadius);
    if (!std::isfinite(e))
        return KRect(0, 0, 0, 0);
    return KRect(rect.x0 + dx - e, rect.y0 + dy - e, rect.x1 + dx + e, rect.y1 + dy + e);
}

void drawBoxShadow(const CanvasPainter& painter, const KRect& rect, Color color, float radius, float dx, float dy,
    float blurRadius, float spread)
{
    const float w = rect.width() + 2 * spread, h = rect.height() + 2 * spread;
    if (!(w > 0) || !(h > 0) || !finite(dx, dy, spread, w + h) || !painter.canvas || !painter.state)
        return;
    const float sigma = boxShadowSigma(blurRadius);
    const float e = 3 * sigma;
    if (!std::isfinite(e))
        return;
    painter.save();
    // From here to restore the origin is the top left corner of the spread box.
    painter.translate(dx + rect.x0 - spread, dy + rect.y0 - spread);
    // boxShadowRadius would let a NaN radius through, so it is replaced first.
    const float r = boxShadowRadius(std::isnan(radius) ? 0 : radius, spread, w, h);
    // The factor is 1 - 1/√2, the inset of a corner arc's midpoint. Radius 10 and sigma 5 give m =
    // 2.93 + 15 = 17.93, so an interior needs a shorter side above 35.86.
    const float m = float(double(r) * 0.2928932188134524 + double(e));
    const bool interior = std::min(w, h) > 2 * m;
    if (interior)
        painter.fillRectAliased(color, m, m, w - 2 * m, h - 2 * m);
    struct Position {
        float x, y;
    };
    // Outer corners come first, then inner ones, so the first four alone form the full quad used
    // without an interior.
    const Position ring[8] = {
        {-e, -e}, {w + e, -e}, {-e, h + e}, {w + e, h + e}, {m, m}, {w - m, m}, {m, h - m}, {w - m, h - m}};
    // Eight triangles, two for each side, leaving the middle to the solid fill.
    static const uint16_t ringIndices[24] = {0, 1, 4, 1, 4, 5, 1, 5, 7, 1, 7, 3, 0, 4, 2, 4, 2, 6, 6, 2, 7, 2, 7, 3};
    static const uint16_t quadIndices[6] = {0, 1, 2, 1, 2, 3};
    auto* payload = painter.frameAllocator()->make<ShadowDraw>();
    payload->color = color.word();
    payload->sigma = sigma;
    payload->width = w;
    payload->height = h;
    payload->radius = r;
    payload->vertices = painter.canvas->appendVertices(ring, interior ? 8 : 4);
    payload->indices = interior ? painter.canvas->appendIndices(ringIndices, int32_t(sizeof ringIndices), 24)
                                : painter.canvas->appendIndices(quadIndices, int32_t(sizeof quadIndices), 6);
    // The bounds are in the translated coordinates, so they are reported before restore.
    if (DrawOps::shadow(painter, payload))
        painter.reportBounds(KRect(-e, -e, w + e, h + e));
    painter.restore();
}
