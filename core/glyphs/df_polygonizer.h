#pragma once

#include <cstdint>
#include <vector>

class DFVectorPath;

// A point in 24.8 fixed point (pixels x 256).
struct DFFixedPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const DFFixedPoint&) const = default;
};

// Path point (x, y) becomes (x * sx + tx, y * sy + ty), then 24.8 fixed point.
struct DFOutlineTransform {
    double tx = 0;
    double ty = 0;
    double sx = 1;
    double sy = 1;
};

// Separates the contours in the index list.
constexpr uint32_t DFContourEnd = 0xFFFFFFFFu;

// The largest coordinate magnitude, in pixels, that an outline may reach
// after the transform: every product the polygonizer and the field builder
// form then stays inside 64 bits.
constexpr double DFMaxOutlineCoordinate = 65536;

// Turns a glyph outline into simple closed polygons in 24.8 fixed point
// whose union is the region the outline fills under the nonzero rule:
// overlaps and self-intersections are resolved, and every contour turns so
// that the filled region lies on the side (y1 - y0, x0 - x1) of each edge
// from (x0, y0) to (x1, y1). Each contour is its vertex indices followed by
// DFContourEnd; an outline with no usable edge gives no index.
// Answers false, with both lists empty, for an outline with a non-finite
// point or one beyond DFMaxOutlineCoordinate, or one whose crossings would
// need an unreasonable number of pieces or tests (far beyond any glyph's).
bool polygonizeOutline(const DFVectorPath& path, const DFOutlineTransform& transform,
    std::vector<DFFixedPoint>& vertices, std::vector<uint32_t>& indices);
