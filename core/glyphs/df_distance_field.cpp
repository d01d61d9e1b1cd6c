/*
 * Renders a glyph outline into an 8-bit signed distance field. The path is checked and measured,
 * then turned into closed polygons in fixed point with 8 fractional bits. A builder marks the
 * inside of these polygons as far inside, then draws a ramp of distances along every edge and
 * around every corner, keeping the value nearest to zero at each pixel. The result is packed into
 * bytes, about 127 on the outline, rising inwards and falling outwards. The fill has to come
 * before the ramps, since it overwrites whatever is there.
 */
#include "core/glyphs/df_distance_field.h"

#include "core/glyphs/df_polygonizer.h"
#include "core/vector_path/vector_path.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using P = DFFixedPoint;

// Field values: signed distances in 1/6528 field pixel, positive outside,
// +-Far at the margin or beyond.
constexpr int32_t Far = 32640;
// Field pixels kept free on each side, and also the reach of the distance ramp: Far / Margin is
// the 6528 steps per pixel.
constexpr int32_t Margin = 5;

// The scale is in path units per field pixel, and the field size includes the margin but not the
// border. The sizes mean something only when ok is set, which happens after all checks have
// passed.
struct Geometry {
    int32_t scale = 8;
    int32_t fieldWidth = 0;
    int32_t fieldHeight = 0;
    bool ok = false;
};

// Size and checks shared by distanceFieldSize and buildDistanceField, so both agree on them. The
// size follows from x1 and y1 alone: an x1 of 100 gives ceil(12.5) + 10 = 23 columns at scale 8
// and ceil(6.25) + 10 = 17 at scale 16.
Geometry geometryOf(const DFVectorPath& path, bool fine, int32_t border)
{
    Geometry g;
    g.scale = fine ? 8 : 16;
    if (border < 0 || border > DFDistanceFieldMaxSide)
        return g;
    const float scale = float(g.scale);
    const float w = std::ceil(path.bounds.x1 / scale) + float(2 * Margin);
    const float h = std::ceil(path.bounds.y1 / scale) + float(2 * Margin);
    const float room = float(DFDistanceFieldMaxSide - 2 * border);
    // Written as a negated range test so that NaN fails too, and done in float so that a huge size
    // is refused before the conversion to int32_t.
    if (!(w >= 1 && w <= room && h >= 1 && h <= room) || !std::isfinite(path.bounds.x0) ||
        !std::isfinite(path.bounds.y0))
        return g;
    if (path.count < 0 || (path.count > 0 && !path.points))
        return g;
    // Checks each point as it will lie in the field, with the unit and margin later given to
    // polygonizeOutline.
    for (int32_t i = 0; i < path.count; ++i) {
        const double x = double(path.points[i].x) / g.scale + Margin;
        const double y = double(path.points[i].y) / g.scale + Margin;
        if (!(std::fabs(x) <= DFMaxOutlineCoordinate) || !(std::fabs(y) <= DFMaxOutlineCoordinate))
            return g;
    }
    g.fieldWidth = int32_t(w);
    g.fieldHeight = int32_t(h);
    g.ok = true;
    return g;
}

// Keeps references to the vertices and indices, which must outlive it. Each contour is a run of
// indices closed by DFContourEnd; indices after the last such mark are not drawn.
class FieldBuilder {
public:
    FieldBuilder(int32_t width, int32_t height, const std::vector<P>& vertices, const std::vector<uint32_t>& indices)
        : m_width(width), m_height(height), m_field(size_t(width) * size_t(height), Far), m_vertices(vertices),
          m_indices(indices)
    {
    }

    void fillInside();
    void drawContours();
    const std::vector<int32_t>& field() const { return m_field; }

private:
    struct Corner {
        int64_t x, y;
    };
    void drawContour(const uint32_t* begin, const uint32_t* end);
    // A convex polygon of three or four corners (in the offset coordinates of
    // the corner vertices) with values at its first three, linear across it.
    void drawPrimitive(const Corner* corners, int count, const int32_t* values);
    void fan(Corner p, Corner m, Corner n, bool outside);

    int32_t m_width;
    int32_t m_height;
    std::vector<int32_t> m_field;
    const std::vector<P>& m_vertices;
    const std::vector<uint32_t>& m_indices;
    // Scratch space reused between contours: entry k holds the normal of edge k and the vertex
    // where that edge ends.
    std::vector<Corner> m_normals, m_corners;
};

// Parity fill of the polygons, sampled at the lower right of each pixel.
void FieldBuilder::fillInside()
{
    std::vector<std::pair<int32_t, int32_t>> crossings; // row, column
    auto edge = [&](P a, P b) {
        if (a.y > b.y)
            std::swap(a, b);
        // Row r is sampled at y = r * 256 + 255. An edge from y 100 to 700 covers rows 0 and 1
        // (samples 255 and 511). The range is half open, so a vertex shared by two edges is not
        // counted twice, and horizontal edges drop out before the division by dy.
        const int64_t r0 = std::max<int64_t>(0, a.y >> 8);
        const int64_t r1 = std::min<int64_t>(m_height, b.y >> 8);
        if (r0 >= r1)
            return;
        const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
        int64_t x = a.x + ((r0 << 8) + 255 - a.y) * dx / dy;
        const int64_t step = (dx * 256) / dy;
        for (int64_t r = r0; r < r1; ++r, x += step) {
            const int64_t column = x >> 8;
            // A crossing left of the field is moved to column 0, as losing it would flip the
            // parity of the row. One beyond the right edge can go: the span it would have closed
            // then runs to the field's width.
            if (column < m_width)
                crossings.emplace_back(int32_t(r), int32_t(std::max<int64_t>(column, 0)));
        }
    };
    size_t first = 0;
    for (size_t i = 0; i < m_indices.size(); ++i) {
        if (m_indices[i] != DFContourEnd)
            continue;
        // The last vertex of a contour is joined back to its first.
        for (size_t j = first; j < i; ++j)
            edge(m_vertices[m_indices[j]], m_vertices[m_indices[j + 1 < i ? j + 1 : first]]);
        first = i + 1;
    }
    std::sort(crossings.begin(), crossings.end());
    for (size_t i = 0; i < crossings.size();) {
        const int32_t row = crossings[i].first;
        int32_t* line = m_field.data() + size_t(row) * size_t(m_width);
        size_t j = i;
        while (j < crossings.size() && crossings[j].first == row)
            ++j;
        // Crossings pair up as begin and end: 2, 5, 7, 9 fill columns 2 to 4 and 7 to 8.
        for (size_t k = i; k < j; k += 2) {
            const int32_t c0 = crossings[k].second;
            const int32_t c1 = k + 1 < j ? crossings[k + 1].second : m_width;
            std::fill(line + c0, line + c1, -Far);
        }
        i = j;
    }
}

void FieldBuilder::drawPrimitive(const Corner* c, int count, const int32_t* values)
{
    // The value as a plane through the first three corners.
    const double x1 = double(c[1].x - c[0].x), y1 = double(c[1].y - c[0].y);
    const double x2 = double(c[2].x - c[0].x), y2 = double(c[2].y - c[0].y);
    // Zero when the first three corners lie on one line; there is no plane to solve for then, and
    // nothing to draw.
    const double det = x1 * y2 - x2 * y1;
    if (det == 0)
        return;
    const double v1 = values[1] - values[0], v2 = values[2] - values[0];
    const double gx = (v1 * y2 - v2 * y1) / det;
    const double gy = (x1 * v2 - x2 * v1) / det;
    int64_t minY = c[0].y, maxY = c[0].y;
    for (int i = 1; i < count; ++i) {
        minY = std::min(minY, c[i].y);
        maxY = std::max(maxY, c[i].y);
    }
    // Rows whose sample (r * 256 + 255) lies at or below the top and above
    // the bottom; columns likewise between the left and right edges.
    auto firstAtOrAbove = [](double v) { return int64_t(std::ceil((v - 255) / 256)); };
    // For a top at 300 the first row is ceil(45 / 256) = 1, whose sample lies at 511.
    const int64_t rowBegin = std::max<int64_t>(0, firstAtOrAbove(double(minY)));
    const int64_t rowEnd = std::min<int64_t>(m_height, firstAtOrAbove(double(maxY)));
    // The change from one column to the next, 256 units apart, in 16.16 fixed point; the shift by
    // 16 below undoes it.
    const int64_t columnStep = std::llround(gx * 256 * 65536);
    for (int64_t r = rowBegin; r < rowEnd; ++r) {
        const double sy = double(r * 256 + 255);
        double left = HUGE_VAL, right = -HUGE_VAL;
        for (int i = 0; i < count; ++i) {
            const Corner& a = c[i];
            const Corner& b = c[(i + 1) % count];
            // Each edge owns its upper end but not its lower one, whichever way it runs, so
            // horizontal edges never reach the division.
            if ((double(a.y) <= sy && sy < double(b.y)) || (double(b.y) <= sy && sy < double(a.y))) {
                const double x = double(a.x) + (sy - double(a.y)) * double(b.x - a.x) / double(b.y - a.y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        // Also true when no edge crosses the row, since left and right then still hold their
        // infinities.
        if (!(left < right))
            continue;
        const int64_t colBegin = std::max<int64_t>(0, firstAtOrAbove(left));
        const int64_t colEnd = std::min<int64_t>(m_width, firstAtOrAbove(right));
        if (colBegin >= colEnd)
            continue;
        const double sx = double(colBegin * 256 + 255);
        int64_t value = std::llround((values[0] + gx * (sx - double(c[0].x)) + gy * (sy - double(c[0].y))) * 65536);
        int32_t* line = m_field.data() + size_t(r) * size_t(m_width);
        for (int64_t col = colBegin; col < colEnd; ++col, value += columnStep) {
            const int32_t v = int32_t(std::clamp<int64_t>(value >> 16, -Far, Far));
            int32_t& stored = line[col];
            // The nearest outline wins where primitives overlap. On equal magnitude the stored
            // value stays, so the full inside or outside value at a ramp's rim leaves the fill's
            // sign alone.
            if (std::abs(v) < std::abs(stored))
                stored = v;
        }
    }
}

// The fan at corner p between the edge with normal m and the next edge with
// normal n, turning in steps of 15 degrees (2.14 fixed point).
void FieldBuilder::fan(Corner p, Corner m, Corner n, bool outside)
{
    const int32_t sign = outside ? -1 : 1;
    const int32_t values[3] = {0, outside ? Far : -Far, outside ? Far : -Far};
    Corner previous{p.x + sign * n.x, p.y + sign * n.y};
    Corner turned = n;
    for (int step = 0; step < 30; ++step) {
        if (outside)
            turned = {(turned.x * 15826 - turned.y * 4240) >> 14, (turned.y * 15826 + turned.x * 4240) >> 14};
        else
            turned = {(turned.x * 15826 + turned.y * 4240) >> 14, (turned.y * 15826 - turned.x * 4240) >> 14};
        // The cross product changes sign once the turned normal reaches or passes m, and the last
        // triangle then ends exactly on m. With 40 degrees between the normals the triangles end
        // at 15, 30 and 40.
        const int64_t c = m.x * turned.y - m.y * turned.x;
        const bool more = outside ? c < 0 : c > 0;
        const Corner next =
            more ? Corner{p.x + sign * turned.x, p.y + sign * turned.y} : Corner{p.x + sign * m.x, p.y + sign * m.y};
        const Corner triangle[3] = {p, previous, next};
        drawPrimitive(triangle, 3, values);
        if (!more)
            return;
        previous = next;
    }
}

// Covers one closed contour with a band per edge and a fan per corner. The sign comes from the
// direction of the edges alone, so the inside must lie on the + n side: for an edge running
// towards greater y, that is the side of greater x.
void FieldBuilder::drawContour(const uint32_t* begin, const uint32_t* end)
{
    const size_t count = size_t(end - begin);
    m_normals.clear();
    m_corners.clear();
    for (size_t j = 0; j < count; ++j) {
        const P a = m_vertices[begin[(j + count - 1) % count]];
        const P b = m_vertices[begin[j]];
        // Repeated points have no direction, and their zero length would be a divisor below.
        if (a == b)
            continue;
        // The normal scaled to the margin's length in doubles: an integer
        // scale factor would lose several percent on long straight edges.
        const int64_t nx = int64_t(b.y) - a.y, ny = int64_t(a.x) - b.x;
        // An edge by (300, 400) has the normal (400, -300) of length 500; the factor 2.56 makes it
        // (1024, -768), which is 1280 units or 5 pixels long.
        const double scale = double(Margin * 256) / std::sqrt(double(nx * nx + ny * ny));
        m_normals.push_back({std::llround(double(nx) * scale), std::llround(double(ny) * scale)});
        // With 127 added, a sample at 255 within a pixel stands for 128 in the outline's own
        // coordinates, the middle of the pixel.
        m_corners.push_back({int64_t(b.x) + 127, int64_t(b.y) + 127});
    }
    const size_t edges = m_normals.size();
    if (edges < 2)
        return;
    // From -Far on the inner side to Far on the outer one, so the value is 0 along the edge
    // itself.
    const int32_t bandValues[3] = {-Far, -Far, Far};
    for (size_t k = 0; k < edges; ++k) {
        const Corner p = m_corners[(k + edges - 1) % edges];
        const Corner q = m_corners[k];
        const Corner n = m_normals[k];
        // Inner side p + n to q + n, outer side q - n to p - n.
        const Corner band[4] = {
            {p.x + n.x, p.y + n.y}, {q.x + n.x, q.y + n.y}, {q.x - n.x, q.y - n.y}, {p.x - n.x, p.y - n.y}};
        drawPrimitive(band, 4, bandValues);
        const Corner m = m_normals[(k + edges - 1) % edges];
        // The turn tells on which side the two bands gape apart, and the fan goes there. On the
        // other side they overlap. A straight corner gives a fan without area, which drawPrimitive
        // skips.
        const bool convex = m.x * n.y - m.y * n.x < 0;
        fan(p, m, n, convex);
    }
}

void FieldBuilder::drawContours()
{
    size_t first = 0;
    for (size_t i = 0; i < m_indices.size(); ++i) {
        if (m_indices[i] != DFContourEnd)
            continue;
        drawContour(m_indices.data() + first, m_indices.data() + i);
        first = i + 1;
    }
}

} // namespace

float outlineFontSize(bool)
{
    return 864;
}

DFFieldSize distanceFieldSize(const DFVectorPath& path, bool fine, int32_t border, int32_t* marginOut)
{
    const Geometry g = geometryOf(path, fine, border);
    // The margin is reported even when the path is refused.
    if (marginOut)
        *marginOut = Margin;
    if (!g.ok)
        return {};
    return {g.fieldWidth + 2 * border, g.fieldHeight + 2 * border};
}

DFAlphaImage buildDistanceField(const DFVectorPath& path, bool fine, int32_t border, int32_t* marginOut)
{
    const Geometry g = geometryOf(path, fine, border);
    if (marginOut)
        *marginOut = Margin;
    if (!g.ok)
        return {};
    DFAlphaImage image(g.fieldWidth + 2 * border, g.fieldHeight + 2 * border);
    if (image.isNull())
        return {};
    // The border is not written again, so it keeps 0, the value for far outside. An empty path
    // returns this blank image.
    image.fill(0);
    if (path.count == 0)
        return image;
    std::vector<P> vertices;
    std::vector<uint32_t> indices;
    const double unit = 1.0 / g.scale;
    if (!polygonizeOutline(path, {Margin, Margin, unit, unit}, vertices, indices))
        return {};
    FieldBuilder builder(g.fieldWidth, g.fieldHeight, vertices, indices);
    builder.fillInside();
    builder.drawContours();
    // The image has a single owner here, so this makes no copy.
    uint8_t* bits = image.bits();
    const int32_t stride = image.bytesPerLine();
    const std::vector<int32_t>& field = builder.field();
    for (int32_t r = 0; r < g.fieldHeight; ++r) {
        uint8_t* out = bits + size_t(r + border) * size_t(stride) + size_t(border);
        const int32_t* in = field.data() + size_t(r) * size_t(g.fieldWidth);
        // Far inside, -32640, becomes 65280 >> 8 = 255; the outline's 0 becomes 127 and Far
        // becomes 0.
        for (int32_t c = 0; c < g.fieldWidth; ++c)
            out[c] = uint8_t(std::clamp((Far - in[c]) >> 8, 0, 255));
    }
    return image;
}
