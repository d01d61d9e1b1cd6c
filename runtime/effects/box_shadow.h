#pragma once

// Analytic soft shadows of boxes: the spread box (a rectangle grown by
// spread on every side, corners rounded) blurred by a Gaussian of
// sigma = blurRadius / 2 (at least 0.1), drawn as a solid interior and a ring
// shaded by the canvas's shadow programs.

#include "core/color/color.h"
#include "core/geometry/rect.h"
#include "runtime/paint/draw_ops/shadow.h"
#include "vm/object/memory_pool.h"

class CanvasPainter;
struct PaintOp;

// The sigma of a blur radius; a radius that is not a number counts as 0.
float boxShadowSigma(float blurRadius);
// The corner radius of the spread box: a spread larger than the radius
// grows it by less than the spread; a square box stays square.
float boxShadowRadius(float radius, float spread, float width, float height);
// What the shadow of rect (left, top, right, bottom) covers; empty when the
// spread box is empty or an input is not finite.
KRect boxShadowBounds(const KRect& rect, float dx, float dy, float blurRadius, float spread);
// Records the shadow; the interior fill (when there is one) comes before the
// ring. Nothing for an empty spread box or non-finite offsets or spread.
void drawBoxShadow(const CanvasPainter& painter, const KRect& rect, Color color, float radius, float dx, float dy,
    float blurRadius, float spread);
