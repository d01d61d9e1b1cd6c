#pragma once

#include "core/geometry/rect.h"

#include <cstdint>

class ShapeMesh;

// The builders of the iOS 12 looks' meshes: 1-pixel outlines with rounded
// outer corners, the fills inside them and soft edges, appended to one
// ShapeMesh per control. Every contour vertex carries the unit normal into
// its shape (offset weight 1: half a device pixel); a copy carries the
// opposite one, so the band between them is a one-pixel colour change
// centred on the contour. Colours are premultiplied RGBA8 words.
namespace OutlineMesh {

// The corner radius of the looks.
constexpr float Radius = 4;

// Steps per quarter circle for a radius in device pixels: ceil(x pi / 6),
// at most 36; below 4 it is 3 (also for a radius that is not a number).
int cornerSteps(float devicePixels);

// The closed contour of a w x h rectangle at (0, 0) whose corners are
// quarter arcs of radius b centred a from both edges, m steps each: the
// left half (top-left arc, then bottom-left), then its mirror in reverse,
// so that vertex i faces vertex count - 1 - i. Returns the vertex count.
int roundedContour(ShapeMesh& mesh, int m, uint32_t color, float a, float b, float w, float h);
// The contour of a rectangle at (x, y) rounded at its left end (left) or
// its right end only; the square end is one vertex on the top edge (normal
// (0, 1)) and one on the bottom edge (normal (0, -1)), without soft edge.
int endContour(ShapeMesh& mesh, int m, uint32_t color, bool left, float a, float b, float x, float y, float w, float h);
// Fills a convex contour of c vertices from f from both ends.
void fillIndices(ShapeMesh& mesh, int f, int c);
// Joins the contour of c vertices from f with the c vertices after it as a
// closed band.
void ringIndices(ShapeMesh& mesh, int f, int c);

// The outline of the whole control (w x h) with its fill (no fill
// triangles for a fill of alpha 0) and soft edges.
void roundedShape(ShapeMesh& mesh, int m, uint32_t outline, uint32_t fill, float w, float h);
// The same for a piece rounded at one end; its inner contour starts 0.5
// further in on the square end, so that two neighbouring pieces draw one
// 1-pixel line where they meet.
void endShape(ShapeMesh& mesh, int m, const KRect& rect, uint32_t outline, uint32_t fill, bool left);
// A piece between two others: quads with vertical normals only.
void middleShape(ShapeMesh& mesh, const KRect& rect, uint32_t outline, uint32_t fill);
// A solid shape: the outer contour filled in the outline colour with its
// soft edge.
void solidShape(ShapeMesh& mesh, int m, uint32_t color, float w, float h);

} // namespace OutlineMesh
