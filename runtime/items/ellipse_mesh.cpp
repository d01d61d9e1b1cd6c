/*
 * Builds ellipse and arc meshes by turning a point step by step around a circle of radius h / 2
 * and stretching x by w / h. The segment count comes from the size in device pixels, so curves
 * stay smooth at any scale without excess vertices. filled and ring both start from outline, and
 * every builder adds its vertices before the triangles that refer to them by position.
 */
#include "runtime/items/ellipse_mesh.h"

#include "runtime/paint/item_paint_data.h"
#include "runtime/paint/rectangle_mesh.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

namespace EllipseMesh {

int quarterSegments(double s)
{
    // A quarter turn is s * pi / 2 pixels long, and one segment per 3 pixels gives s * pi / 6: a
    // radius of 20 yields 10.47, so 11 segments.
    const double n = std::ceil(s * std::numbers::pi / 6);
    // Converting an out-of-range double to int is undefined, so the range is tested first. NaN
    // fails both comparisons.
    const int count = n >= double(INT_MIN) && n <= double(INT_MAX) ? int(n) : INT_MIN;
    if (count > 36)
        return 36;
    return count < 4 ? 3 : count;
}

int ellipseSegments(const ItemPaintData& state, float w, float h)
{
    return quarterSegments(double(state.pixelScale()) * double(std::max(w / 2, h / 2)));
}

int outline(ShapeMesh& mesh, const ItemPaintData& state, float w, float h, int n, uint32_t p, float inset)
{
    const int first = mesh.vertexCount();
    const float r = h / 2, a = w / h;
    mesh.vertices.reserve(mesh.vertices.size() + size_t(4 * n + 4));
    // The negative step turns from the top towards the left side; 2n steps of a quarter turn over
    // n make the half turn down to the bottom.
    const float theta = float(-std::numbers::pi / (2.0 * n));
    const float c = std::cos(theta), s = std::sin(theta);
    float t = 0, u = -r;
    for (int i = 0; i <= 2 * n + 1; ++i) {
        // Vertex n + 1 skips the turn and so repeats the leftmost point: with n = 3, vertices 3
        // and 4 coincide and vertex 7 is the bottom.
        if (i != 0 && i != n + 1) {
            const float t2 = t * c - u * s, u2 = t * s + u * c;
            t = t2, u = u2;
        }
        // The offset is the inward normal, not yet of unit length, which is why the inset below
        // divides by its length.
        ShapeVertex v{(r + t) * a, r + u, p, -t / a, -u, 1};
        if (inset != 0) {
            const float length = std::sqrt(v.offsetX * v.offsetX + v.offsetY * v.offsetY);
            if (length > 0) {
                v.x += v.offsetX / length * inset;
                v.y += v.offsetY / length * inset;
            }
        }
        mesh.vertices.push_back(v);
    }
    const int half = 2 * n + 2;
    // Offsets are converted before mirroring, so the right half only needs its x negated. Walking
    // j backwards continues the loop from the bottom up to the top.
    mesh.convertOffsets(state, first, half);
    for (int j = half - 1; j >= 0; --j) {
        ShapeVertex mirrored = mesh.vertices[size_t(first + j)];
        mirrored.x = w - mirrored.x;
        mirrored.offsetX = -mirrored.offsetX;
        mesh.vertices.push_back(mirrored);
    }
    return first;
}

void filled(ShapeMesh& mesh, const ItemPaintData& state, float w, float h, uint32_t p, bool fringe)
{
    const int n = ellipseSegments(state, w, h);
    const int count = 4 * n + 4;
    const int first = outline(mesh, state, w, h, n, p, 0);
    mesh.addSpanFill(first, count);
    if (fringe)
        mesh.addFringe(first, count);
}

void ring(ShapeMesh& mesh, const ItemPaintData& state, float w, float h, float bw, Color fill, Color border)
{
    const uint32_t fillValue = fill.premultiplied();
    // The interior fill stops at the inner edge, so the band must already contain the fill colour
    // beneath a translucent border.
    const uint32_t ringValue = RectangleMesh::over(border, fill).premultiplied();
    const int n = ellipseSegments(state, w, h);
    const int count = 4 * n + 4;
    // Four blocks of count vertices follow each other: outer edge, its transparent copy, inner
    // edge, interior copy. The addRing calls below depend on this order: a last argument of count
    // skips the transparent copy to reach the inner edge, and 0 joins a block to the next one.
    const int outer = outline(mesh, state, w, h, n, ringValue, 0);
    mesh.addOffsetCopy(outer, count, 0);
    const int inner = outline(mesh, state, w, h, n, ringValue, bw);
    // The inner edge's offsets point outwards, into the band.
    for (int i = 0; i < count; ++i) {
        ShapeVertex& v = mesh.vertices[size_t(inner + i)];
        v.offsetX = -v.offsetX;
        v.offsetY = -v.offsetY;
    }
    const int interior = mesh.addOffsetCopy(inner, count, fillValue);
    mesh.addRing(outer, count, count); // the band
    mesh.addRing(outer, count, 0); // the outer fringe
    mesh.addRing(inner, count, 0); // band to fill across the inner edge
    if (fillValue != 0)
        mesh.addSpanFill(interior, count);
}

void arc(ShapeMesh& mesh, const ItemPaintData& state, float w, float h, float arcLength, float bw, uint32_t p)
{
    const double pi = std::numbers::pi;
    const float r = h / 2;
    const int n = quarterSegments(double(state.pixelScale()) * double(r));
    const float alpha = float(pi / (2.0 * n));
    const float f = std::clamp(arcLength / 360, 0.0f, 1.0f);
    // A band wider than the radius ends at the centre.
    const float innerRadius = std::max(r - bw, 0.0f);
    const float k = w / h;
    // One start vertex plus the whole segments that fit: 90 degrees with n = 4 gives m = 5, and
    // with the exact end vertex each edge has 6, so e is 12.
    const int m = std::max(0, int(4 * f * float(n) + 1));
    const int first = mesh.vertexCount();
    mesh.vertices.reserve(mesh.vertices.size() + size_t(2 * (2 * m + 2)));
    const float c = std::cos(alpha), s = std::sin(alpha);
    // The outer edge, clockwise as displayed.
    float t = 0, u = -r;
    for (int i = 0; i < m; ++i) {
        if (i != 0 && i != n + 1) {
            const float t2 = t * c - u * s, u2 = t * s + u * c;
            t = t2, u = u2;
        }
        mesh.vertices.push_back({(r + t) * k, r + u, p, -t, -u, 1});
    }
    // The exact end angle.
    const float phi = float(2 * pi * double(f) - pi / 2);
    const float cp = std::cos(phi), sp = std::sin(phi);
    mesh.vertices.push_back({(r * cp + r) * k, r * sp + r, p, -cp, -sp, 1});
    // The inner edge, back towards the start; offsets point into the band.
    float q1 = innerRadius * cp, q2 = innerRadius * sp;
    for (int i = 0; i < m; ++i) {
        if (i != 0 && i != n + 1) {
            // The same rotation with the sign of s reversed, so the inner edge runs back from the
            // end angle.
            const float a2 = q1 * c + q2 * s, b2 = q2 * c - q1 * s;
            q1 = a2, q2 = b2;
        }
        mesh.vertices.push_back({(r + q1) * k, r + q2, p, q1, q2, 1});
    }
    const ShapeVertex& before = mesh.vertices.back();
    mesh.vertices.push_back({r * k, r - innerRadius, p, before.offsetX, before.offsetY, 1});
    const int e = 2 * m + 2;
    mesh.convertOffsets(state, first, e);
    mesh.addOffsetCopy(first, e, 0);
    // Outer vertex j pairs with inner vertex e − 1 − j.
    for (int j = 0; j <= e / 2 - 2; ++j) {
        for (int index : {j, e - 1 - j, j + 1, e - 1 - j, j + 1, e - 2 - j})
            mesh.indices.push_back(uint16_t(first + index));
    }
    mesh.addRing(first, e, 0);
}

} // namespace EllipseMesh
