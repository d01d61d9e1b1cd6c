#pragma once

// Checks of the polygons a glyph outline becomes, and the outlines of font
// glyphs, for the glyph tests. Test-only.

#include "core/glyphs/df_polygonizer.h"
#include "core/vector_path/platform/path_builder.h"
#include "core/vector_path/vector_path.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace GlyphTest {

using Contour = std::vector<DFFixedPoint>;

// The contours of an index list; empty with a reason when an index is out
// of range or the list does not end with a separator.
inline std::vector<Contour> contoursOf(
    const std::vector<DFFixedPoint>& vertices, const std::vector<uint32_t>& indices, std::string* why = nullptr)
{
    std::vector<Contour> out;
    Contour current;
    for (uint32_t i : indices) {
        if (i == DFContourEnd) {
            out.push_back(current);
            current.clear();
        } else if (i >= vertices.size()) {
            if (why)
                *why = "index out of range";
            return {};
        } else {
            current.push_back(vertices[i]);
        }
    }
    if (!current.empty()) {
        if (why)
            *why = "contour without separator";
        return {};
    }
    return out;
}

// Twice the filled area in fixed units squared: positive for a contour whose
// filled side is (y1 - y0, x0 - x1) of each edge.
inline double filledArea2(const Contour& c)
{
    double sum = 0;
    for (size_t i = 0; i < c.size(); ++i) {
        const DFFixedPoint a = c[i], b = c[(i + 1) % c.size()];
        sum -= double(a.x) * b.y - double(b.x) * a.y;
    }
    return sum;
}

inline double filledAreaPixels(const std::vector<Contour>& contours)
{
    double sum = 0;
    for (const Contour& c : contours)
        sum += filledArea2(c);
    return sum / 2 / 65536;
}

struct Edge {
    DFFixedPoint a, b;
};

inline std::vector<Edge> edgesOf(const std::vector<Contour>& contours)
{
    std::vector<Edge> edges;
    for (const Contour& c : contours)
        for (size_t i = 0; i < c.size(); ++i)
            if (!(c[i] == c[(i + 1) % c.size()]))
                edges.push_back({c[i], c[(i + 1) % c.size()]});
    return edges;
}

inline int64_t orient(DFFixedPoint a, DFFixedPoint b, DFFixedPoint p)
{
    return (int64_t(b.x) - a.x) * (int64_t(p.y) - a.y) - (int64_t(b.y) - a.y) * (int64_t(p.x) - a.x);
}

// The number of edge pairs that properly cross (touching does not count).
inline int crossingCount(const std::vector<Edge>& edges)
{
    std::vector<size_t> order(edges.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    auto minX = [&](size_t i) { return std::min(edges[i].a.x, edges[i].b.x); };
    auto maxX = [&](size_t i) { return std::max(edges[i].a.x, edges[i].b.x); };
    std::sort(order.begin(), order.end(), [&](size_t l, size_t r) { return minX(l) < minX(r); });
    int count = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        const Edge& e = edges[order[i]];
        for (size_t j = i + 1; j < order.size() && minX(order[j]) <= maxX(order[i]); ++j) {
            const Edge& f = edges[order[j]];
            const int64_t d1 = orient(e.a, e.b, f.a), d2 = orient(e.a, e.b, f.b);
            const int64_t d3 = orient(f.a, f.b, e.a), d4 = orient(f.a, f.b, e.b);
            if (((d1 < 0 && d2 > 0) || (d1 > 0 && d2 < 0)) && ((d3 < 0 && d4 > 0) || (d3 > 0 && d4 < 0)))
                ++count;
        }
    }
    return count;
}

// Parity of the polygons at a point.
inline bool insideAt(const std::vector<Edge>& edges, double x, double y)
{
    bool in = false;
    for (const Edge& e : edges) {
        const double ay = e.a.y, by = e.b.y;
        if ((ay <= y) == (by <= y))
            continue;
        const double cx = e.a.x + (y - ay) * (double(e.b.x) - e.a.x) / (by - ay);
        if (cx < x)
            in = !in;
    }
    return in;
}

// Edges, up to `samples` of them spread over the list, whose filled side is
// not the side (y1 - y0, x0 - x1) points to. Edges shorter than a quarter
// pixel are left out.
inline int wrongSides(const std::vector<Edge>& edges, size_t samples)
{
    int wrong = 0;
    const size_t step = std::max<size_t>(1, edges.size() / std::max<size_t>(samples, 1));
    for (size_t i = 0; i < edges.size(); i += step) {
        const Edge& e = edges[i];
        const double nx = double(e.b.y) - e.a.y, ny = double(e.a.x) - e.b.x;
        const double length = std::hypot(nx, ny);
        if (length < 64)
            continue;
        const double mx = (double(e.a.x) + e.b.x) / 2, my = (double(e.a.y) + e.b.y) / 2;
        const double eps = 2 / length;
        if (!insideAt(edges, mx + nx * eps, my + ny * eps) || insideAt(edges, mx - nx * eps, my - ny * eps))
            ++wrong;
    }
    return wrong;
}

// The area, in pixels, that a path fills under the nonzero rule after the
// transform, measured by sampling a fine flattening of it on a grid of
// `step` pixels.
inline double sampledNonzeroArea(const DFVectorPath& path, const DFOutlineTransform& t, double step)
{
    struct Line {
        double x0, y0, x1, y1;
    };
    std::vector<Line> lines;
    double cx = 0, cy = 0, sx = 0, sy = 0;
    auto to = [&](double x, double y) {
        lines.push_back({cx, cy, x, y});
        cx = x;
        cy = y;
    };
    auto X = [&](int i) { return path.points[i].x * t.sx + t.tx; };
    auto Y = [&](int i) { return path.points[i].y * t.sy + t.ty; };
    for (int i = 0; i < path.count;) {
        if (path.kinds[i] == DFVectorPath::MoveToElement) {
            to(sx, sy);
            cx = sx = X(i);
            cy = sy = Y(i);
            ++i;
        } else if (path.kinds[i] == DFVectorPath::CurveToElement && i + 2 < path.count) {
            const double x0 = cx, y0 = cy;
            for (int k = 1; k <= 256; ++k) {
                const double a = k / 256.0, b = 1 - a;
                to(b * b * b * x0 + 3 * b * b * a * X(i) + 3 * b * a * a * X(i + 1) + a * a * a * X(i + 2),
                    b * b * b * y0 + 3 * b * b * a * Y(i) + 3 * b * a * a * Y(i + 1) + a * a * a * Y(i + 2));
            }
            i += 3;
        } else {
            to(X(i), Y(i));
            ++i;
        }
    }
    to(sx, sy);
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (const Line& l : lines) {
        minX = std::min(minX, l.x0);
        maxX = std::max(maxX, l.x0);
        minY = std::min(minY, l.y0);
        maxY = std::max(maxY, l.y0);
    }
    double area = 0;
    for (double y = minY + step / 2; y < maxY; y += step) {
        for (double x = minX + step / 2; x < maxX; x += step) {
            int winding = 0;
            for (const Line& l : lines) {
                if ((l.y0 <= y) != (l.y1 <= y) && l.x0 + (y - l.y0) * (l.x1 - l.x0) / (l.y1 - l.y0) < x)
                    winding += l.y1 > l.y0 ? 1 : -1;
            }
            if (winding)
                area += step * step;
        }
    }
    return area;
}

// A glyph's outline at the face's current size, y pointing down, as
// FreeType gives it (null path for a glyph without outline).
inline DFVectorPath glyphPath(FT_Face face, FT_UInt glyph)
{
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return {};
    DFVectorPath path(KPathBuilder::fromFreeTypeOutline(&face->glyph->outline));
    path.scale(1, -1);
    return path;
}

// FreeType's own coverage of the loaded glyph's outline, in pixels at the
// face's size.
inline double freeTypeCoverage(FT_Library library, FT_Face face)
{
    FT_Outline outline;
    const FT_Outline& source = face->glyph->outline;
    if (FT_Outline_New(library, FT_UInt(source.n_points), source.n_contours, &outline) != 0)
        return -1;
    FT_Outline_Copy(&source, &outline);
    FT_BBox box;
    FT_Outline_Get_CBox(&outline, &box);
    const FT_Pos x0 = box.xMin & ~63, y0 = box.yMin & ~63;
    FT_Outline_Translate(&outline, -x0, -y0);
    const unsigned width = unsigned((box.xMax - x0 + 63) / 64 + 1), rows = unsigned((box.yMax - y0 + 63) / 64 + 1);
    std::vector<unsigned char> pixels(size_t(width) * rows);
    FT_Bitmap bitmap{};
    bitmap.width = width;
    bitmap.rows = rows;
    bitmap.pitch = int(width);
    bitmap.buffer = pixels.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    const bool ok = FT_Outline_Get_Bitmap(library, &outline, &bitmap) == 0;
    FT_Outline_Done(library, &outline);
    if (!ok)
        return -1;
    double sum = 0;
    for (unsigned char p : pixels)
        sum += p;
    return sum / 255;
}

} // namespace GlyphTest
