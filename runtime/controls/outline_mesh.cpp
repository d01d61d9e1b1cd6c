#include "runtime/controls/outline_mesh.h"

#include "runtime/paint/shape_mesh.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;

void add(ShapeMesh& mesh, float x, float y, uint32_t color, float nx, float ny)
{
    ShapeVertex v;
    v.x = x;
    v.y = y;
    v.color = color;
    v.offsetX = nx;
    v.offsetY = ny;
    v.offsetWeight = (nx == 0 && ny == 0) ? 0 : 1;
    mesh.vertices.push_back(v);
}

// The left half of a rounded contour at (x, y): the top-left arc from the
// top edge to the left edge, then the bottom-left arc from the left edge to
// the bottom edge; normals point inward.
void leftHalf(ShapeMesh& mesh, int m, uint32_t color, float a, float b, float x, float y, float h)
{
    const double step = Pi / 2 / m;
    for (int i = 0; i <= m; ++i) {
        // From straight up (-pi/2) round to straight left (pi).
        const double angle = -Pi / 2 - step * i;
        const float cx = float(std::cos(angle)), cy = float(std::sin(angle));
        add(mesh, x + a + b * cx, y + a + b * cy, color, -cx, -cy);
    }
    for (int i = 0; i <= m; ++i) {
        const double angle = Pi - step * i; // from left round to straight down
        const float cx = float(std::cos(angle)), cy = float(std::sin(angle));
        add(mesh, x + a + b * cx, y + h - a + b * cy, color, -cx, -cy);
    }
}

// Mirrors the vertices [first, end) about x = axis (normal x negated).
void mirror(ShapeMesh& mesh, int first, int end, float axis)
{
    for (int i = first; i < end; ++i) {
        ShapeVertex& v = mesh.vertices[size_t(i)];
        v.x = 2 * axis - v.x;
        v.offsetX = -v.offsetX;
    }
}

bool hasAlpha(uint32_t premultiplied)
{
    return (premultiplied >> 24) != 0;
}

// Algorithm of the outlined shapes: the inner contour in the fill colour
// and its copy in the outline colour, the outer contour and its
// transparent copy, then the fill and the three bands.
template <class Contour>
void outlined(ShapeMesh& mesh, uint32_t outline, uint32_t fill, const Contour& contour)
{
    const int first = mesh.vertexCount();
    const int c = contour(fill, true);
    mesh.addOffsetCopy(first, c, outline);
    const int outer = mesh.vertexCount();
    contour(outline, false);
    mesh.addOffsetCopy(outer, c, 0);
    if (hasAlpha(fill))
        OutlineMesh::fillIndices(mesh, first, c);
    OutlineMesh::ringIndices(mesh, first, c);
    OutlineMesh::ringIndices(mesh, first + c, c);
    OutlineMesh::ringIndices(mesh, outer, c);
}

} // namespace

int OutlineMesh::cornerSteps(float devicePixels)
{
    if (!(devicePixels > 0))
        return 3;
    const double steps = std::ceil(double(devicePixels) * Pi / 6);
    const int n = steps > 36 ? 36 : int(steps);
    return n < 4 ? 3 : n;
}

int OutlineMesh::roundedContour(ShapeMesh& mesh, int m, uint32_t color, float a, float b, float w, float h)
{
    m = std::max(m, 1);
    const int first = mesh.vertexCount();
    mesh.vertices.reserve(mesh.vertices.size() + size_t(4 * (m + 1)));
    leftHalf(mesh, m, color, a, b, 0, 0, h);
    const int half = mesh.vertexCount();
    for (int i = half - 1; i >= first; --i)
        mesh.vertices.push_back(mesh.vertices[size_t(i)]);
    mirror(mesh, half, mesh.vertexCount(), w / 2);
    return mesh.vertexCount() - first;
}

int OutlineMesh::endContour(
    ShapeMesh& mesh, int m, uint32_t color, bool left, float a, float b, float x, float y, float w, float h)
{
    m = std::max(m, 1);
    const int first = mesh.vertexCount();
    mesh.vertices.reserve(mesh.vertices.size() + size_t(2 * (m + 1) + 2));
    leftHalf(mesh, m, color, a, b, x, y, h);
    // The square end: bottom, then top, so that vertex i faces count - 1 - i.
    add(mesh, x + w, y + h - a + b, color, 0, -1);
    add(mesh, x + w, y + a - b, color, 0, 1);
    if (!left)
        mirror(mesh, first, mesh.vertexCount(), x + w / 2);
    return mesh.vertexCount() - first;
}

void OutlineMesh::fillIndices(ShapeMesh& mesh, int f, int c)
{
    int d = f, e = f + c - 1;
    for (int round = 0; round < c / 2 - 1; ++round) {
        const uint16_t t[6] = {
            uint16_t(d), uint16_t(e), uint16_t(d + 1), uint16_t(e), uint16_t(d + 1), uint16_t(e - 1)};
        mesh.indices.insert(mesh.indices.end(), t, t + 6);
        ++d;
        --e;
    }
}

void OutlineMesh::ringIndices(ShapeMesh& mesh, int f, int c)
{
    mesh.indices.reserve(mesh.indices.size() + size_t(6 * c));
    for (int i = 0; i < c; ++i) {
        const int j = (i + 1) % c;
        const uint16_t t[6] = {uint16_t(f + i), uint16_t(f + c + i), uint16_t(f + j), uint16_t(f + c + i),
            uint16_t(f + j), uint16_t(f + c + j)};
        mesh.indices.insert(mesh.indices.end(), t, t + 6);
    }
}

void OutlineMesh::roundedShape(ShapeMesh& mesh, int m, uint32_t outline, uint32_t fill, float w, float h)
{
    outlined(mesh, outline, fill, [&](uint32_t color, bool inner) {
        return roundedContour(mesh, m, color, Radius, inner ? Radius - 1 : Radius, w, h);
    });
}

void OutlineMesh::endShape(ShapeMesh& mesh, int m, const KRect& rect, uint32_t outline, uint32_t fill, bool left)
{
    const float w = rect.width(), h = rect.height();
    outlined(mesh, outline, fill, [&](uint32_t color, bool inner) {
        if (!inner)
            return endContour(mesh, m, color, left, Radius, Radius, rect.x0, rect.y0, w, h);
        // 0.5 further in on the square end.
        return endContour(
            mesh, m, color, left, Radius, Radius - 1, left ? rect.x0 : rect.x0 + 0.5f, rect.y0, w - 0.5f, h);
    });
}

void OutlineMesh::middleShape(ShapeMesh& mesh, const KRect& rect, uint32_t outline, uint32_t fill)
{
    // Quads in contour order: top-left, bottom-left, bottom-right, top-right.
    auto quad = [&](float l, float t, float r, float b, uint32_t color) {
        add(mesh, l, t, color, 0, 1);
        add(mesh, l, b, color, 0, -1);
        add(mesh, r, b, color, 0, -1);
        add(mesh, r, t, color, 0, 1);
    };
    outlined(mesh, outline, fill, [&](uint32_t color, bool inner) {
        if (inner)
            quad(rect.x0 + 0.5f, rect.y0 + 1, rect.x1 - 0.5f, rect.y1 - 1, color);
        else
            quad(rect.x0, rect.y0, rect.x1, rect.y1, color);
        return 4;
    });
}

void OutlineMesh::solidShape(ShapeMesh& mesh, int m, uint32_t color, float w, float h)
{
    const int first = mesh.vertexCount();
    const int c = roundedContour(mesh, m, color, Radius, Radius, w, h);
    mesh.addOffsetCopy(first, c, 0);
    fillIndices(mesh, first, c);
    ringIndices(mesh, first, c);
}
