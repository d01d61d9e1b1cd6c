#pragma once

#include "core/color/color.h"
#include "runtime/paint/shape_mesh.h"

#include <cstdint>

struct ItemPaintData;

// The anti-aliased mesh builders of ellipses and arcs. Colours given as Color
// are plain (resolved) colours; the uint32_t values are premultiplied RGBA8
// (or coverage) already. Each builder appends to the mesh.
namespace EllipseMesh {

// Segments per quarter turn for a radius of s device pixels: about one per 3
// pixels of arc, 3 or 4 to 36 (NaN and huge radii count as the lowest).
int quarterSegments(double s);
// The segments of an ellipse of w × h item units under the paint state.
int ellipseSegments(const ItemPaintData& state, float w, float h);

// The outline of the ellipse inscribed in (0, 0, w, h): 4n + 4 vertices of
// value p with converted half-pixel offsets, counter-clockwise from the top
// centre, vertex i facing vertex 4n + 3 − i; the inset moves it inwards
// along the normal. Returns its first vertex.
int outline(ShapeMesh& mesh, const ItemPaintData& state, float w, float h, int n, uint32_t p, float inset);
// The filled ellipse: outline, span fill and (when fringe) the fading ring.
void filled(ShapeMesh& mesh, const ItemPaintData& state, float w, float h, uint32_t p, bool fringe);
// A band of border colour bw thick inside the edge over fill (which may be
// transparent: then only the band is drawn).
void ring(ShapeMesh& mesh, const ItemPaintData& state, float w, float h, float bw, Color fill, Color border);
// The clockwise arc band from 12 o'clock over arcLength degrees (0 to 360),
// bw thick at the top; sizes and widths must be finite, h and bw positive.
void arc(ShapeMesh& mesh, const ItemPaintData& state, float w, float h, float arcLength, float bw, uint32_t p);

} // namespace EllipseMesh
