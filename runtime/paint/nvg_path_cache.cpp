/*
 * Turns a stream of path commands into the vertices that draw it. flatten reads the commands, cuts
 * curves into line segments and ends in finishPaths, which fixes closure, direction, segment
 * vectors and bounds. expandFill or expandStroke then runs calculateJoins, reserves room for an
 * upper bound of vertices and writes strips, recording each path's offsets and counts into one
 * shared vertex array. The flattened points stay valid between expansions, so several records can
 * reuse one flattening. The vertices do not: the next expansion writes from the start of the same
 * array.
 */
#include "runtime/paint/nvg_path_cache.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr float Pi = 3.14159265358979323846f;

// Compares squared distances, so no root is needed. The test is strict: with a tolerance of 0 even
// identical points count as different.
bool pointEquals(float x1, float y1, float x2, float y2, float tol)
{
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    return dx * dx + dy * dy < tol * tol;
}

// Scales the vector to length 1 in place and returns the length it had before, which finishPaths
// stores as the segment length. A vector of length 1e-6 or less is left unscaled, which avoids
// dividing by zero.
float normalize(float& x, float& y)
{
    const float d = std::sqrt(x * x + y * y);
    if (d > 1e-6f) {
        const float id = 1.0f / d;
        x *= id;
        y *= id;
    }
    return d;
}

// Positive when the second direction turns towards (dy0, -dx0), the side this code calls left. For
// (1, 0) followed by (0, -1) it gives 0 * 0 - 1 * -1 = 1.
float cross(float dx0, float dy0, float dx1, float dy1)
{
    return dx1 * dy0 - dx0 * dy1;
}

// Sums a fan of triangles from the first point, with a sign that tells the direction of travel.
// The points (0,0), (0,10), (10,10), (10,0) give (100 + 100) * 0.5 = 100, and the reverse order
// gives -100. Fewer than three points give 0.
float polyArea(const NVGPathCache::Point* pts, int32_t npts)
{
    float area = 0;
    for (int32_t i = 2; i < npts; i++) {
        const auto& a = pts[0];
        const auto& b = pts[i - 1];
        const auto& c = pts[i];
        area += (c.x - a.x) * (b.y - a.y) - (b.x - a.x) * (c.y - a.y);
    }
    return area * 0.5f;
}

// Reverses the order in place, which flips the sign of polyArea. It leaves dx, dy and len alone,
// and these describe the segment to the next point, so it has to run before finishPaths computes
// them.
void polyReverse(NVGPathCache::Point* pts, int32_t npts)
{
    int32_t i = 0;
    int32_t j = npts - 1;
    while (i < j) {
        std::swap(pts[i], pts[j]);
        pts[i].tx = -pts[i].tx;
        pts[i].ty = -pts[i].ty;
        pts[j].tx = -pts[j].tx;
        pts[j].ty = -pts[j].ty;
        i++;
        j--;
    }
}

using Vertex = NVGPathCache::Vertex;
using Point = NVGPathCache::Point;

// Writes one vertex and returns the next free slot. There is no bounds check here: the writers
// rely on the count passed to allocVertices beforehand.
Vertex* vset(Vertex* v, float x, float y, float u, float t)
{
    *v = {x, y, u, t};
    return v + 1;
}

// Gives the two offset points on one side of a join. With bevel set they differ, one along the
// normal of each adjoining segment; otherwise both are the single miter point. A negative w
// selects the right side.
void chooseBevel(bool bevel, const Point* p0, const Point* p1, float w, float* x0, float* y0, float* x1, float* y1)
{
    if (bevel) {
        *x0 = p1->x + p0->dy * w;
        *y0 = p1->y - p0->dx * w;
        *x1 = p1->x + p1->dy * w;
        *y1 = p1->y - p1->dx * w;
    } else {
        *x0 = p1->x + p1->dmx * w;
        *y0 = p1->y + p1->dmy * w;
        *x1 = p1->x + p1->dmx * w;
        *y1 = p1->y + p1->dmy * w;
    }
}

// Writes a join whose outer side is an arc. The strip alternates between the centre point (u of
// 0.5) and the rim, so it acts as a fan inside a strip. The most it writes is 2 * ncap + 4
// vertices, within the 2 * (ncap + 3) that expandStroke reserves for such a point.
Vertex* roundJoin(Vertex* dst, const Point* p0, const Point* p1, float lw, float rw, float lu, float ru, int ncap)
{
    const float dlx0 = p0->dy;
    const float dly0 = -p0->dx;
    const float dlx1 = p1->dy;
    const float dly1 = -p1->dx;
    if (p1->flags & NVGPathCache::Left) {
        float lx0, ly0, lx1, ly1;
        chooseBevel(p1->flags & NVGPathCache::InnerBevel, p0, p1, lw, &lx0, &ly0, &lx1, &ly1);
        const float a0 = std::atan2(-dly0, -dlx0);
        float a1 = std::atan2(-dly1, -dlx1);
        // Keeps the sweep running downwards on a left turn. With a0 = -3 and a1 = 3, a1 becomes
        // about -3.28 and the arc covers 0.28 radians instead of going 6 radians the other way
        // round. The right turn below mirrors this with an upward sweep.
        if (a1 > a0)
            a1 -= 2 * Pi;
        dst = vset(dst, lx0, ly0, lu, 1);
        dst = vset(dst, p1->x - dlx0 * rw, p1->y - dly0 * rw, ru, 1);
        // ncap is the division count of a half circle, so the arc takes its share: a quarter turn
        // with ncap 8 gets 4 points. The lower bound of 2 keeps n - 1 from being zero below, and
        // the clamp needs ncap >= 2, which curveDivisions ensures.
        const int n = std::clamp(int(std::ceil(((a0 - a1) / Pi) * ncap)), 2, ncap);
        for (int i = 0; i < n; i++) {
            const float u = i / float(n - 1);
            const float a = a0 + u * (a1 - a0);
            const float rx = p1->x + std::cos(a) * rw;
            const float ry = p1->y + std::sin(a) * rw;
            dst = vset(dst, p1->x, p1->y, 0.5f, 1);
            dst = vset(dst, rx, ry, ru, 1);
        }
        dst = vset(dst, lx1, ly1, lu, 1);
        dst = vset(dst, p1->x - dlx1 * rw, p1->y - dly1 * rw, ru, 1);
    } else {
        float rx0, ry0, rx1, ry1;
        chooseBevel(p1->flags & NVGPathCache::InnerBevel, p0, p1, -rw, &rx0, &ry0, &rx1, &ry1);
        const float a0 = std::atan2(dly0, dlx0);
        float a1 = std::atan2(dly1, dlx1);
        if (a1 < a0)
            a1 += 2 * Pi;
        dst = vset(dst, p1->x + dlx0 * rw, p1->y + dly0 * rw, lu, 1);
        dst = vset(dst, rx0, ry0, ru, 1);
        const int n = std::clamp(int(std::ceil(((a1 - a0) / Pi) * ncap)), 2, ncap);
        for (int i = 0; i < n; i++) {
            const float u = i / float(n - 1);
            const float a = a0 + u * (a1 - a0);
            const float lx = p1->x + std::cos(a) * lw;
            const float ly = p1->y + std::sin(a) * lw;
            dst = vset(dst, lx, ly, lu, 1);
            dst = vset(dst, p1->x, p1->y, 0.5f, 1);
        }
        dst = vset(dst, p1->x + dlx1 * rw, p1->y + dly1 * rw, lu, 1);
        dst = vset(dst, rx1, ry1, ru, 1);
    }
    return dst;
}

// Writes a join with straight edges, used for bevel joins and for miter joins whose inner side is
// too tight. The inner side comes from chooseBevel. The outer side is either cut between the two
// segment normals or, without BevelFlag, kept at its miter point. Each branch writes 8 or 10
// vertices, under the 12 that the callers reserve per bevelled point.
Vertex* bevelJoin(Vertex* dst, const Point* p0, const Point* p1, float lw, float rw, float lu, float ru)
{
    const float dlx0 = p0->dy;
    const float dly0 = -p0->dx;
    const float dlx1 = p1->dy;
    const float dly1 = -p1->dx;
    if (p1->flags & NVGPathCache::Left) {
        float lx0, ly0, lx1, ly1;
        chooseBevel(p1->flags & NVGPathCache::InnerBevel, p0, p1, lw, &lx0, &ly0, &lx1, &ly1);
        dst = vset(dst, lx0, ly0, lu, 1);
        dst = vset(dst, p1->x - dlx0 * rw, p1->y - dly0 * rw, ru, 1);
        if (p1->flags & NVGPathCache::BevelFlag) {
            // Repeating the previous pair makes triangles without area, so the strip stays in
            // left, right order while the outer corner is cut straight from one segment's normal
            // to the other's.
            dst = vset(dst, lx0, ly0, lu, 1);
            dst = vset(dst, p1->x - dlx0 * rw, p1->y - dly0 * rw, ru, 1);
            dst = vset(dst, lx1, ly1, lu, 1);
            dst = vset(dst, p1->x - dlx1 * rw, p1->y - dly1 * rw, ru, 1);
        } else {
            // Only the inner side needed splitting here, so the outer corner still reaches the
            // full miter point. The centre vertices let the strip fan out to that corner and back.
            const float rx0 = p1->x - p1->dmx * rw;
            const float ry0 = p1->y - p1->dmy * rw;
            dst = vset(dst, p1->x, p1->y, 0.5f, 1);
            dst = vset(dst, p1->x - dlx0 * rw, p1->y - dly0 * rw, ru, 1);
            dst = vset(dst, rx0, ry0, ru, 1);
            dst = vset(dst, rx0, ry0, ru, 1);
            dst = vset(dst, p1->x, p1->y, 0.5f, 1);
            dst = vset(dst, p1->x - dlx1 * rw, p1->y - dly1 * rw, ru, 1);
        }
        dst = vset(dst, lx1, ly1, lu, 1);
        dst = vset(dst, p1->x - dlx1 * rw, p1->y - dly1 * rw, ru, 1);
    } else {
        float rx0, ry0, rx1, ry1;
        chooseBevel(p1->flags & NVGPathCache::InnerBevel, p0, p1, -rw, &rx0, &ry0, &rx1, &ry1);
        dst = vset(dst, p1->x + dlx0 * lw, p1->y + dly0 * lw, lu, 1);
        dst = vset(dst, rx0, ry0, ru, 1);
        if (p1->flags & NVGPathCache::BevelFlag) {
            dst = vset(dst, p1->x + dlx0 * lw, p1->y + dly0 * lw, lu, 1);
            dst = vset(dst, rx0, ry0, ru, 1);
            dst = vset(dst, p1->x + dlx1 * lw, p1->y + dly1 * lw, lu, 1);
            dst = vset(dst, rx1, ry1, ru, 1);
        } else {
            const float lx0 = p1->x + p1->dmx * lw;
            const float ly0 = p1->y + p1->dmy * lw;
            dst = vset(dst, p1->x + dlx0 * lw, p1->y + dly0 * lw, lu, 1);
            dst = vset(dst, p1->x, p1->y, 0.5f, 1);
            dst = vset(dst, lx0, ly0, lu, 1);
            dst = vset(dst, lx0, ly0, lu, 1);
            dst = vset(dst, p1->x + dlx1 * lw, p1->y + dly1 * lw, lu, 1);
            dst = vset(dst, p1->x, p1->y, 0.5f, 1);
        }
        dst = vset(dst, p1->x + dlx1 * lw, p1->y + dly1 * lw, lu, 1);
        dst = vset(dst, rx1, ry1, ru, 1);
    }
    return dst;
}

// Starts an open stroke with a flat edge. d moves the edge outwards along the path, and a negative
// d moves it inwards. The last coordinate goes from 0 on the outer edge to 1 at distance aa
// further in, giving the cap its antialiasing band. buttCapEnd is the mirror image, with the band
// written last.
Vertex* buttCapStart(Vertex* dst, const Point* p, float dx, float dy, float w, float d, float aa)
{
    const float px = p->x - dx * d;
    const float py = p->y - dy * d;
    const float dlx = dy;
    const float dly = -dx;
    dst = vset(dst, px + dlx * w - dx * aa, py + dly * w - dy * aa, 0, 0);
    dst = vset(dst, px - dlx * w - dx * aa, py - dly * w - dy * aa, 1, 0);
    dst = vset(dst, px + dlx * w, py + dly * w, 0, 1);
    dst = vset(dst, px - dlx * w, py - dly * w, 1, 1);
    return dst;
}

Vertex* buttCapEnd(Vertex* dst, const Point* p, float dx, float dy, float w, float d, float aa)
{
    const float px = p->x + dx * d;
    const float py = p->y + dy * d;
    const float dlx = dy;
    const float dly = -dx;
    dst = vset(dst, px + dlx * w, py + dly * w, 0, 1);
    dst = vset(dst, px - dlx * w, py - dly * w, 1, 1);
    dst = vset(dst, px + dlx * w + dx * aa, py + dly * w + dy * aa, 0, 0);
    dst = vset(dst, px - dlx * w + dx * aa, py - dly * w + dy * aa, 1, 0);
    return dst;
}

// Fans a half circle of ncap rim points around p, then writes the left and right pair from which
// the stroke's body continues. It divides by ncap - 1, so ncap must be at least 2. It writes 2 *
// ncap + 2 vertices, as does roundCapEnd, which writes the pair first and the fan after it.
Vertex* roundCapStart(Vertex* dst, const Point* p, float dx, float dy, float w, int ncap)
{
    const float dlx = dy;
    const float dly = -dx;
    for (int i = 0; i < ncap; i++) {
        const float a = i / float(ncap - 1) * Pi;
        const float ax = std::cos(a) * w;
        const float ay = std::sin(a) * w;
        dst = vset(dst, p->x - dlx * ax - dx * ay, p->y - dly * ax - dy * ay, 0, 1);
        dst = vset(dst, p->x, p->y, 0.5f, 1);
    }
    dst = vset(dst, p->x + dlx * w, p->y + dly * w, 0, 1);
    dst = vset(dst, p->x - dlx * w, p->y - dly * w, 1, 1);
    return dst;
}

Vertex* roundCapEnd(Vertex* dst, const Point* p, float dx, float dy, float w, int ncap)
{
    const float dlx = dy;
    const float dly = -dx;
    dst = vset(dst, p->x + dlx * w, p->y + dly * w, 0, 1);
    dst = vset(dst, p->x - dlx * w, p->y - dly * w, 1, 1);
    for (int i = 0; i < ncap; i++) {
        const float a = i / float(ncap - 1) * Pi;
        const float ax = std::cos(a) * w;
        const float ay = std::sin(a) * w;
        dst = vset(dst, p->x, p->y, 0.5f, 1);
        dst = vset(dst, p->x - dlx * ax + dx * ay, p->y - dly * ax + dy * ay, 0, 1);
    }
    return dst;
}

// The direction a cap follows at p: the curve's tangent when p has one.
void capDirection(const Point* p, const Point* segment, float* dx, float* dy)
{
    // For the last point of an open path the caller passes the point before it as segment, because
    // the last point's own dx, dy lead back to the first point.
    if (p->flags & NVGPathCache::Tangent) {
        *dx = p->tx;
        *dy = p->ty;
    } else {
        *dx = segment->dx;
        *dy = segment->dy;
    }
}

} // namespace

// The number of divisions for half a circle of radius w so that the chords stay within the
// tolerance. With w = 10 and a tolerance of 0.25, acos(10 / 10.25) * 2 is about 0.443, and Pi /
// 0.443 rounds up to 8. The answer is never below 2, which the cap and join loops depend on.
int32_t NVGPathCache::curveDivisions(float w, float tessTolerance)
{
    const float da = std::acos(w / (w + tessTolerance)) * 2;
    // Written as a negation so that NaN also ends here, as when w and the tolerance are both 0.
    if (!(da > 0))
        return 2;
    return std::max(2, int32_t(std::ceil(Pi / da)));
}

void NVGPathCache::addPath()
{
    Path path;
    // An index rather than a pointer, since m_points may move as it grows. A path's points are
    // contiguous because points are added to the last path only.
    path.first = int32_t(m_points.size());
    path.winding = NVGPainter::Solid;
    m_paths.push_back(path);
}

// Appends a point to the last path, or merges it into the previous point when the two are closer
// than distTol. Merging keeps the earlier position but adds the new flags, so a corner that lands
// on a curve point remains a corner. Without any path the point is dropped.
void NVGPathCache::addPoint(float x, float y, uint8_t flags, float distTol)
{
    if (m_paths.empty())
        return;
    Path& path = m_paths.back();
    // The count check stops the first point of a new path from merging with the last point of the
    // path before it.
    if (path.count > 0 && !m_points.empty()) {
        Point& last = m_points.back();
        if (pointEquals(last.x, last.y, x, y, distTol)) {
            last.flags |= flags;
            return;
        }
    }
    Point point{};
    point.x = x;
    point.y = y;
    point.flags = flags;
    m_points.push_back(point);
    path.count++;
}

// Splits the curve at its middle until it is flat enough, then adds its end point only; the caller
// has already added the start. The depth limit bounds the recursion for curves that never pass the
// flatness test.
void NVGPathCache::tesselateBezier(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
    int level, uint8_t flags, const NVGPainter::TessParams& params)
{
    if (level > 10)
        return;
    const float dx = x4 - x1;
    const float dy = y4 - y1;
    // d2 and d3 are the control points' distances from the chord, multiplied by the chord's
    // length. Comparing against the squared chord length cancels that factor, so no root or
    // division is needed. For a chord from (0,0) to (10,0) with both control points at y = 1, 400
    // is compared with tessTolerance * 100. A chord of zero length fails the strict test, so a
    // curve that returns to its start is split, not collapsed.
    const float d2 = std::fabs((x2 - x4) * dy - (y2 - y4) * dx);
    const float d3 = std::fabs((x3 - x4) * dy - (y3 - y4) * dx);
    if ((d2 + d3) * (d2 + d3) < params.tessTolerance * (dx * dx + dy * dy)) {
        addPoint(x4, y4, flags, params.distanceTolerance);
        return;
    }
    const float x12 = (x1 + x2) * 0.5f, y12 = (y1 + y2) * 0.5f;
    const float x23 = (x2 + x3) * 0.5f, y23 = (y2 + y3) * 0.5f;
    const float x34 = (x3 + x4) * 0.5f, y34 = (y3 + y4) * 0.5f;
    const float x123 = (x12 + x23) * 0.5f, y123 = (y12 + y23) * 0.5f;
    const float x234 = (x23 + x34) * 0.5f, y234 = (y23 + y34) * 0.5f;
    const float x1234 = (x123 + x234) * 0.5f, y1234 = (y123 + y234) * 0.5f;
    // The first half ends inside the curve, so its end point gets no flags. Only the curve's real
    // end receives the caller's flags, which keeps calculateJoins from treating interior points as
    // corners.
    tesselateBezier(x1, y1, x12, y12, x123, y123, x1234, y1234, level + 1, 0, params);
    tesselateBezier(x1234, y1234, x234, y234, x34, y34, x4, y4, level + 1, flags, params);
}

// Replaces the previous flattening with the paths in the stream. Each command is a code followed
// by its operands, all floats: 3 values for a move or line, 7 for a curve, 1 for a close, 2 for a
// winding. Each way out goes through finishPaths, so a stream that breaks off still leaves
// complete data for the part already read.
void NVGPathCache::flatten(const float* commands, int32_t count, const NVGPainter::TessParams& params)
{
    m_paths.clear();
    m_points.clear();
    const float distTol = params.distanceTolerance;
    int32_t i = 0;
    // Each command is read only when all its operands are inside the stream.
    while (i < count) {
        const int32_t code = int32_t(commands[i]);
        switch (code) {
        case NVGPainter::MoveTo:
            if (i + 3 > count)
                return finishPaths(params);
            addPath();
            addPoint(commands[i + 1], commands[i + 2], Corner, distTol);
            i += 3;
            break;
        case NVGPainter::LineTo:
            if (i + 3 > count)
                return finishPaths(params);
            addPoint(commands[i + 1], commands[i + 2], Corner, distTol);
            i += 3;
            break;
        case NVGPainter::BezierTo: {
            if (i + 7 > count)
                return finishPaths(params);
            // A curve needs a current point to start from. Without one it is skipped, but its
            // operands are still stepped over so that the next code is read from the right place.
            if (!m_points.empty() && !m_paths.empty() && m_paths.back().count > 0) {
                const float* c = commands + i + 1;
                {
                    // The start tangent points at the first control point and the end tangent, set
                    // below, away from the second. Caps follow these instead of the first or last
                    // short segment, whose direction is only an approximation of the curve's.
                    Point& last = m_points.back();
                    float tx = c[0] - last.x;
                    float ty = c[1] - last.y;
                    normalize(tx, ty);
                    last.tx = tx;
                    last.ty = ty;
                    last.flags |= Tangent;
                }
                // A copy, not a reference: tesselateBezier appends to m_points, which may move the
                // storage. For the same reason the last point is fetched again afterwards.
                const Point start = m_points.back();
                tesselateBezier(start.x, start.y, c[0], c[1], c[2], c[3], c[4], c[5], 0, Corner, params);
                Point& last = m_points.back();
                float tx = c[4] - c[2];
                float ty = c[5] - c[3];
                normalize(tx, ty);
                last.tx = tx;
                last.ty = ty;
                last.flags |= Tangent;
            }
            i += 7;
            break;
        }
        case NVGPainter::Close:
            if (!m_paths.empty())
                m_paths.back().closed = 1;
            i += 1;
            break;
        case NVGPainter::WindingCommand:
            if (i + 2 > count)
                return finishPaths(params);
            if (!m_paths.empty())
                m_paths.back().winding = int32_t(commands[i + 1]);
            i += 2;
            break;
        default:
            // Unknown code: the rest of the stream cannot be read.
            return finishPaths(params);
        }
    }
    finishPaths(params);
}

// Completes each path after reading. The order matters: dropping the duplicate end comes first,
// then the direction is settled, and only then are segment vectors computed, since both earlier
// steps change which point follows which.
void NVGPathCache::finishPaths(const NVGPainter::TessParams& params)
{
    // The bounds start inverted, so the first point sets all four. With no points at all the
    // minimum stays above the maximum.
    m_bounds[0] = m_bounds[1] = 1e6f;
    m_bounds[2] = m_bounds[3] = -1e6f;
    for (Path& path : m_paths) {
        Point* pts = m_points.data() + path.first;
        if (path.count > 1) {
            const Point& p0 = pts[path.count - 1];
            const Point& p1 = pts[0];
            // A path that ends where it began is closed even without a close command. The
            // duplicate point goes because it would leave a closing segment of almost no length.
            // The offsets of later paths are unaffected, as the unused point stays in the array.
            if (pointEquals(p0.x, p0.y, p1.x, p1.y, params.distanceTolerance)) {
                path.count--;
                path.closed = 1;
            }
        }
        if (path.count > 2) {
            const float area = polyArea(pts, path.count);
            // Solid paths end up with a non-negative area and holes with a non-positive one,
            // whatever order they were drawn in; Reverse flips the drawn order unconditionally. A
            // solid outline therefore has its interior on the left, which the convexity test and
            // the fringe of expandFill depend on.
            const bool reverse = (path.winding == NVGPainter::Solid && area < 0) ||
                (path.winding == NVGPainter::Hole && area > 0) || path.winding == NVGPainter::Reverse;
            if (reverse)
                polyReverse(pts, path.count);
        }
        for (int32_t i = 0; i < path.count; i++) {
            Point& p = pts[i];
            // The last point links back to the first, for open paths too. Strokes of open paths
            // must therefore not use the last point's segment.
            const Point& next = pts[i + 1 < path.count ? i + 1 : 0];
            p.dx = next.x - p.x;
            p.dy = next.y - p.y;
            p.len = normalize(p.dx, p.dy);
            m_bounds[0] = std::min(m_bounds[0], p.x);
            m_bounds[1] = std::min(m_bounds[1], p.y);
            m_bounds[2] = std::max(m_bounds[2], p.x);
            m_bounds[3] = std::max(m_bounds[3], p.y);
        }
    }
}

// Computes each point's miter vector and join flags for half width w, and each path's bevelCount
// and convexity. It can be repeated on the same flattening with other settings, as nothing it
// derives carries over. bevelCount also feeds the vertex estimates, so it must include each point
// for which a join is written.
void NVGPathCache::calculateJoins(float w, int32_t join, float miterLimit, bool stroke)
{
    const float iw = w > 0 ? 1.0f / w : 0.0f;
    for (Path& path : m_paths) {
        Point* pts = m_points.data() + path.first;
        int32_t nleft = 0;
        path.bevelCount = 0;
        // Sign changes of the segment directions: a contour turning left at
        // every point is convex only when its direction goes round once (a
        // pentagram turns left everywhere and goes round twice).
        int32_t xFlips = 0, yFlips = 0;
        float lastDx = 0, lastDy = 0;
        // The ends of an open stroked path are caps, not joins.
        const bool open = stroke && !path.closed;
        for (int32_t j = 0; j < path.count; j++) {
            const Point* p0 = &pts[j == 0 ? path.count - 1 : j - 1];
            Point* p1 = &pts[j];
            const float dlx0 = p0->dy;
            const float dly0 = -p0->dx;
            const float dlx1 = p1->dy;
            const float dly1 = -p1->dx;
            // The average of the two normals has a squared length dmr2 that shrinks as the turn
            // sharpens. Dividing by dmr2 makes dmx, dmy reach the miter corner when multiplied by
            // a width: the normals (1,0) and (0,1) average to (0.5, 0.5), dmr2 is 0.5, and the
            // result is (1, 1). The cap of 600 limits the spike at near reversals, and a full
            // reversal is left unscaled.
            p1->dmx = (dlx0 + dlx1) * 0.5f;
            p1->dmy = (dly0 + dly1) * 0.5f;
            const float dmr2 = p1->dmx * p1->dmx + p1->dmy * p1->dmy;
            if (dmr2 > 0.000001f) {
                const float s = std::min(1.0f / dmr2, 600.0f);
                p1->dmx *= s;
                p1->dmy *= s;
            }
            // Only the flags set while flattening survive; Left and the bevel flags of an earlier
            // expansion are cleared.
            p1->flags = (p1->flags & (Corner | Tangent));
            if (cross(p0->dx, p0->dy, p1->dx, p1->dy) > 0.0f) {
                nleft++;
                p1->flags |= Left;
            }
            // The inner side is split when its miter point would lie further away than the shorter
            // neighbouring segment is long. For a right angle (dmr2 0.5) with w = 4 and a shorter
            // segment of 5, the limit is 1.25 and 0.5 * 1.5625 is below 1, so it is split. With a
            // segment of 8 the limit is 2 and it is not.
            const float limit = std::max(1.01f, std::min(p0->len, p1->len) * iw);
            if (dmr2 * limit * limit < 1.0f)
                p1->flags |= InnerBevel;
            if (p1->flags & Corner) {
                // A miter of length 1 / sqrt(dmr2) above the limit falls back to a bevel: a limit
                // of 10 bevels below dmr2 = 0.01. Bevel and round joins flag each corner. Points
                // inside a curve are not corners and never get BevelFlag.
                if (dmr2 * miterLimit * miterLimit < 1.0f || join == NVGPainter::LineJoin::Bevel ||
                    join == NVGPainter::LineJoin::Round)
                    p1->flags |= BevelFlag;
            }
            if ((p1->flags & (BevelFlag | InnerBevel)) && !(open && (j == 0 || j == path.count - 1)))
                path.bevelCount++;
            // Segments without movement on an axis have no sign there, so they are passed over and
            // the last real direction is kept.
            if (p1->dx != 0) {
                xFlips += lastDx != 0 && (p1->dx > 0) != (lastDx > 0);
                lastDx = p1->dx;
            }
            if (p1->dy != 0) {
                yFlips += lastDy != 0 && (p1->dy > 0) != (lastDy > 0);
                lastDy = p1->dy;
            }
        }
        path.convex = nleft == path.count && xFlips <= 2 && yFlips <= 2;
    }
}

// Makes room for count vertices, rounded up to a multiple of 256 (257 becomes 512). The array
// never shrinks here, and growing may move it, so callers take their pointers afterwards. False,
// for a count above 2^28 or when memory runs out, makes the expansion stop before writing.
bool NVGPathCache::allocVertices(int64_t count)
{
    if (count < 0 || count > (int64_t(1) << 28))
        return false;
    m_needed = int32_t(count);
    const int64_t rounded = (count + 255) & ~int64_t(255);
    if (rounded > int64_t(m_vertices.size())) {
        try {
            m_vertices.resize(size_t(rounded));
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    return true;
}

// Writes each path's fill outline and, when w is above 0, a fringe strip of antialiasing around
// it. With w of 0 the points are written as they are, without a fringe. False means that no
// vertices were written.
bool NVGPathCache::expandFill(float w, int32_t join, float miterLimit, const NVGPainter::TessParams& params)
{
    (void)params;
    const float aa = w;
    const float woff = 0.5f * aa;
    calculateJoins(w, join, miterLimit, false);

    // An upper bound, not the exact count. The fill needs one vertex per point and at most one
    // more per bevel. The fringe needs a pair per point, up to five more pairs per bevel, and a
    // closing pair.
    int64_t cverts = 0;
    for (const Path& path : m_paths) {
        cverts += path.count + path.bevelCount + 1;
        if (w > 0)
            cverts += (path.count + path.bevelCount * 5 + 1) * 2;
    }
    if (!allocVertices(cverts))
        return false;
    // Only a single path can be drawn as convex; with several, one may cut a hole in another.
    const bool convex = m_paths.size() == 1 && m_paths[0].convex;

    Vertex* base = m_vertices.data();
    Vertex* verts = base;
    for (Path& path : m_paths) {
        const Point* pts = m_points.data() + path.first;
        Vertex* dst = verts;
        path.fillOffset = int32_t(dst - base);
        if (w > 0) {
            // The outline is moved half the fringe width to the left, which is inwards for a solid
            // path, and the fringe then covers the edge. A bevelled right turn needs two points
            // because its left side is the outer, cut one.
            for (int32_t j = 0; j < path.count; j++) {
                const Point* p0 = &pts[j == 0 ? path.count - 1 : j - 1];
                const Point* p1 = &pts[j];
                if ((p1->flags & BevelFlag) && !(p1->flags & Left)) {
                    const float dlx0 = p0->dy, dly0 = -p0->dx;
                    const float dlx1 = p1->dy, dly1 = -p1->dx;
                    dst = vset(dst, p1->x + dlx0 * woff, p1->y + dly0 * woff, 0.5f, 1);
                    dst = vset(dst, p1->x + dlx1 * woff, p1->y + dly1 * woff, 0.5f, 1);
                } else {
                    dst = vset(dst, p1->x + p1->dmx * woff, p1->y + p1->dmy * woff, 0.5f, 1);
                }
            }
        } else {
            for (int32_t j = 0; j < path.count; j++)
                dst = vset(dst, pts[j].x, pts[j].y, 0.5f, 1);
        }
        path.fillCount = int32_t(dst - verts);
        verts = dst;

        if (w > 0 && path.count > 0) {
            float lw = w + woff;
            const float rw = w - woff;
            float lu = 0;
            const float ru = 1;
            dst = verts;
            path.strokeOffset = int32_t(dst - base);
            // A convex shape gets only the outer half of the ramp. With w = 1 the strip normally
            // runs from 1.5 on the left to 0.5 on the right with u from 0 to 1; here it starts at
            // 0.5, where u is 0.5, exactly on the fill's outline.
            if (convex) {
                lw = woff;
                lu = 0.5f;
            }
            for (int32_t j = 0; j < path.count; j++) {
                const Point* p0 = &pts[j == 0 ? path.count - 1 : j - 1];
                const Point* p1 = &pts[j];
                if (p1->flags & (BevelFlag | InnerBevel)) {
                    dst = bevelJoin(dst, p0, p1, lw, rw, lu, ru);
                } else {
                    dst = vset(dst, p1->x + p1->dmx * lw, p1->y + p1->dmy * lw, lu, 1);
                    dst = vset(dst, p1->x - p1->dmx * rw, p1->y - p1->dmy * rw, ru, 1);
                }
            }
            // Repeating the strip's first pair closes the ring. verts still marks the start of
            // this strip, and the path.count check above ensures that the pair exists.
            dst = vset(dst, verts[0].x, verts[0].y, lu, 1);
            dst = vset(dst, verts[1].x, verts[1].y, ru, 1);
            path.strokeCount = int32_t(dst - verts);
            verts = dst;
        } else {
            path.strokeOffset = int32_t(verts - base);
            path.strokeCount = 0;
        }
    }
    return true;
}

// Writes each path as a strip reaching w to either side, so w is half the stroke's width. The join
// data is computed before the points are shifted and is not recomputed, so moving out and back
// uses the same vectors.
bool NVGPathCache::expandStroke(
    int32_t cap, int32_t join, int32_t alignment, const NVGPainter::TessParams& params, float w, float miterLimit)
{
    const float aa = params.fringeWidth;
    const int32_t ncap = curveDivisions(w, params.tessTolerance);
    calculateJoins(w, join, miterLimit, true);

    // Aligned strokes move the points along their miter vectors; the move is
    // undone afterwards so that a following record reusing this flattening
    // starts from the path itself.
    float shift = 0;
    if (alignment == NVGPainter::Inside || alignment == NVGPainter::Outside) {
        // Inside moves towards the left and Outside towards the right. With w = 4 and aa = 1 the
        // shift is 3.5, which leaves half a fringe width of the stroke beyond the path.
        shift = (w - 0.5f * aa) * (alignment == NVGPainter::Inside ? 1.0f : -1.0f);
        for (Point& p : m_points) {
            p.x += p.dmx * shift;
            p.y += p.dmy * shift;
        }
    }

    // Upper bounds per path, in pairs: one per point, ncap + 2 more for a round join or 5 for
    // another bevel, and one to close the ring. Open paths add both caps: 2 * ncap + 2 vertices
    // each when round, and 6 each otherwise, of which 4 are used.
    int64_t cverts = 0;
    for (const Path& path : m_paths) {
        const bool loop = path.closed != 0;
        if (join == NVGPainter::LineJoin::Round)
            cverts += (path.count + int64_t(path.bevelCount) * (ncap + 2) + 1) * 2;
        else
            cverts += (path.count + int64_t(path.bevelCount) * 5 + 1) * 2;
        if (!loop)
            cverts += cap == NVGPainter::LineCap::Round ? (ncap * 2 + 2) * 2 : (3 + 3) * 2;
    }
    // The result is held instead of returned at once, because the points must be shifted back even
    // when no room could be made.
    const bool allocated = allocVertices(cverts);
    if (allocated)
        writeStrokes(cap, join, w, aa, ncap);
    if (shift != 0) {
        for (Point& p : m_points) {
            p.x -= p.dmx * shift;
            p.y -= p.dmy * shift;
        }
    }
    return allocated;
}

// Writes the strips into room that expandStroke has already reserved. The fill counts are set to 0
// so that values from an earlier fill of the same flattening do not remain.
void NVGPathCache::writeStrokes(int32_t cap, int32_t join, float w, float aa, int32_t ncap)
{
    Vertex* base = m_vertices.data();
    Vertex* verts = base;
    for (Path& path : m_paths) {
        const Point* pts = m_points.data() + path.first;
        path.fillOffset = int32_t(verts - base);
        path.fillCount = 0;
        const bool loop = path.closed != 0;
        Vertex* dst = verts;
        path.strokeOffset = int32_t(dst - base);
        // An open path with a single point has no direction for its caps, so it gets an empty
        // strip.
        if (path.count == 0 || (!loop && path.count < 2)) {
            path.strokeCount = 0;
            continue;
        }

        const Point* p0;
        const Point* p1;
        int32_t s, e;
        // A loop writes a join at each point, starting with the last point as predecessor. An open
        // path joins only its inner points, as both ends are caps; with two points the loop below
        // does not run and p0 and p1 already are the two ends.
        if (loop) {
            p0 = &pts[path.count - 1];
            p1 = &pts[0];
            s = 0;
            e = path.count;
        } else {
            p0 = &pts[0];
            p1 = &pts[1];
            s = 1;
            e = path.count - 1;
        }

        if (!loop) {
            float dx, dy;
            capDirection(p0, p0, &dx, &dy);
            // A butt cap starts half a fringe inside the end point, so the fade is centred on it:
            // with aa = 1 it runs from 0.5 inside to 0.5 outside. A square cap places its solid
            // edge at w - aa beyond the point and so ends exactly w beyond it.
            if (cap == NVGPainter::LineCap::Butt)
                dst = buttCapStart(dst, p0, dx, dy, w, -aa * 0.5f, aa);
            else if (cap == NVGPainter::LineCap::Square)
                dst = buttCapStart(dst, p0, dx, dy, w, w - aa, aa);
            else if (cap == NVGPainter::LineCap::Round)
                dst = roundCapStart(dst, p0, dx, dy, w, ncap);
        }

        for (int32_t j = s; j < e; ++j) {
            if (p1->flags & (BevelFlag | InnerBevel)) {
                if (join == NVGPainter::LineJoin::Round)
                    dst = roundJoin(dst, p0, p1, w, w, 0, 1, ncap);
                else
                    dst = bevelJoin(dst, p0, p1, w, w, 0, 1);
            } else {
                dst = vset(dst, p1->x + p1->dmx * w, p1->y + p1->dmy * w, 0, 1);
                dst = vset(dst, p1->x - p1->dmx * w, p1->y - p1->dmy * w, 1, 1);
            }
            p0 = p1;
            // The wrap to the first point matters for loops only; in an open path the index stops
            // at the last point, which the end cap then uses.
            p1 = &pts[j + 1 < path.count ? j + 1 : 0];
        }

        if (loop) {
            dst = vset(dst, verts[0].x, verts[0].y, 0, 1);
            dst = vset(dst, verts[1].x, verts[1].y, 1, 1);
        } else {
            // p1 is the last point, p0 the one before it.
            float dx, dy;
            capDirection(p1, p0, &dx, &dy);
            if (cap == NVGPainter::LineCap::Butt)
                dst = buttCapEnd(dst, p1, dx, dy, w, -aa * 0.5f, aa);
            else if (cap == NVGPainter::LineCap::Square)
                dst = buttCapEnd(dst, p1, dx, dy, w, w - aa, aa);
            else if (cap == NVGPainter::LineCap::Round)
                dst = roundCapEnd(dst, p1, dx, dy, w, ncap);
        }

        path.strokeCount = int32_t(dst - verts);
        verts = dst;
    }
}
