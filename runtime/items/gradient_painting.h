#pragma once

#include "core/color/color.h"
#include "core/geometry/rect.h"
#include "runtime/items/gradient.h"

class CanvasPainter;
class ShapeMesh;

// How items paint with a "Gradient.Linear": a coverage mesh filled from a
// ramp strip (ellipses, rounded rectangles), and the vertex-coloured band of
// an axis-aligned rectangle.
namespace GradientPainting {

// The gradient g paints with: set and with stops, else null.
Gradient::Linear* effectiveGradient(Object* gradient);

// A coverage mesh (paint values float coverage) filled with the gradient's
// ramp along start to end (item units) over bounds. fill leads the ramp when
// the first stop lies above 0; overlay is composited over every colour. False
// when nothing was recorded.
bool fillCoverageMesh(const CanvasPainter& painter, const ShapeMesh& mesh, Gradient::Linear* gradient, Color fill,
    Color overlay, const KRect& bounds, float startX, float startY, float endX, float endY);

// The rectangle (0, 0, w, h) as bands of vertex colours along the gradient's
// orientation (its coordinates are not used): vertices at 0, at each ramp
// break inside, and at the extent.
void bandMesh(ShapeMesh& mesh, Gradient::Linear* gradient, Color fill, Color overlay, int appearance, float w, float h);

// The coverage value of mesh vertices: a float's bits.
uint32_t coverage(float value);

} // namespace GradientPainting
