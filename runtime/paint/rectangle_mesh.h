#pragma once

#include "core/color/color.h"
#include "core/geometry/rect.h"
#include "runtime/paint/shape_mesh.h"

#include <cstdint>

struct ItemPaintData;

// The anti-aliased mesh builders of rectangles, shared by the Rectangle item
// and the painter. Colours given as Color are plain (resolved) colours and
// are premultiplied here; the uint32_t ones are premultiplied RGBA8 already.
// Each builder appends to the mesh.
namespace RectangleMesh {

// Source-over of a over c.
Color over(Color a, Color c);
// Segments of a rounded corner of radius r: about one per 3 device pixels
// of arc, 3 to 36.
int cornerSegments(float radius, const ItemPaintData& state);
// Appends the rounded outline (4n + 4 vertices, vertex i facing vertex
// count - 1 - i), its left half displaced for anti-aliasing; returns the
// index of its first vertex.
int outline(ShapeMesh& mesh, const ItemPaintData& state, float outerRadius, float innerRadius, int segments,
    float width, float height, uint32_t color);

// The 16-vertex, 26-triangle mesh of a square rectangle with a border.
void squareBordered(ShapeMesh& mesh, const KRect& rect, float border, Color fill, Color borderColor);
// A rounded rectangle with a border of width b (b 0: a plain rounded fill).
void borderedRounded(ShapeMesh& mesh, const ItemPaintData& state, const KRect& rect, float radius, float border,
    Color fill, Color borderColor);
// The rounded outline with interior and fringe, moved to the rectangle.
void roundedFill(ShapeMesh& mesh, const ItemPaintData& state, const KRect& rect, float radius, uint32_t color);
// Coverage 1 inside and 0 in the fringe; radius 0 gives the 8-vertex quad.
void roundedMask(ShapeMesh& mesh, const ItemPaintData& state, const KRect& rect, float radius);
// Corners top-left, top-right, bottom-left, bottom-right (plain colours).
void fourColorQuad(ShapeMesh& mesh, const KRect& rect, const Color colors[4]);

} // namespace RectangleMesh
