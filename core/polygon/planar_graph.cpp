/*
 * Merges polygon outlines into one planar graph and extracts the faces they enclose. Adding edges
 * splits them at crossings and fills each vertex's next list; buildEdges then derives the sorted
 * ends lists, and cycles walks those to trace faces. The order is therefore all polygons,
 * buildEdges once, then cycles once: a second buildEdges would append every end again, and cycles
 * leaves its visited marks set. Coordinates are fixed-point with 8 fraction bits.
 */
#include "core/polygon/planar_graph.h"

#include "core/log/kdebug.h"

#include <algorithm>
#include <cstdint>
#include <iostream>

namespace {

using Point = PlanarGraph::Point;

// Product of two 24.8 numbers, divided by 256 toward zero. Computed in 64 bits
// so that large coordinates cannot overflow; within the documented range the
// result is that of 32-bit arithmetic.
inline int64_t mul(int64_t a, int64_t b)
{
    // The product carries 16 fraction bits, and the division brings it back to 8: 384 * 512 / 256
    // = 768, which is 1.5 * 2 = 3.
    return (a * b) / 256;
}

// Crossing point of P->Q with R->S, when there is one.
bool crossing(Point p, Point q, Point r, Point s, Point& x)
{
    const int64_t dx = int64_t(q.x) - p.x;
    const int64_t dy = int64_t(q.y) - p.y;
    const int64_t rsx = int64_t(r.x) - s.x;
    const int64_t rsy = int64_t(r.y) - s.y;
    const int64_t prx = int64_t(p.x) - r.x;
    const int64_t pry = int64_t(p.y) - r.y;
    // The determinant of the two directions; zero means parallel, and overlapping collinear edges
    // also count as not crossing.
    const int64_t den = mul(rsx, dy) - mul(rsy, dx);
    if (den == 0)
        return false;
    const int64_t t = mul(rsy, prx) - mul(pry, rsx);
    const int64_t u = mul(pry, dx) - mul(prx, dy);
    // The crossing lies on both edges when t / den and u / den are within 0 to 1. Testing against
    // den avoids a division, but a negative den reverses the comparisons.
    if (den > 0) {
        if (t < 0 || t > den || u < 0 || u > den)
            return false;
    } else {
        if (t > 0 || t < den || u > 0 || u < den)
            return false;
    }
    // The factor 256 undoes the scaling in mul, leaving dx * t / den. For (0,0)->(512,0) and
    // (256,-256)->(256,256), den is 1024 and t is 512, so x is 256.
    x.x = int32_t(p.x + (mul(dx, t) * 256) / den);
    x.y = int32_t(p.y + (mul(dy, t) * 256) / den);
    return true;
}

// Position of a direction in the clockwise order that starts at (1, 0).
int half(int64_t x, int64_t y)
{
    if (y == 0 && x > 0)
        return 0;
    if (y < 0)
        return 1;
    if (y == 0 && x < 0)
        return 2;
    if (y > 0)
        return 3;
    return 4; // zero-length edge
}

} // namespace

PlanarGraph::PlanarGraph() = default;
PlanarGraph::~PlanarGraph() = default;

PlanarGraph::Vertex* PlanarGraph::vertex(Point p)
{
    // Equal points share one vertex, which is how separate polygons become connected.
    for (auto& v : m_vertices)
        if (v->point == p)
            return v.get();
    m_vertices.push_back(std::make_unique<Vertex>());
    m_vertices.back()->point = p;
    return m_vertices.back().get();
}

void PlanarGraph::addEdge(Point from, Point to)
{
    for (size_t i = 0; i < m_vertices.size(); ++i) {
        Vertex* r = m_vertices[i].get();
        for (size_t j = 0; j < r->next.size(); ++j) {
            Vertex* s = r->next[j];
            Point x;
            if (!crossing(from, to, r->point, s->point, x))
                continue;
            // A crossing on an end point of either edge causes no split, so edges that meet at a
            // common corner stay whole.
            if (x == from || x == to || x == r->point || x == s->point)
                continue;
            // This may grow m_vertices, but r and s stay valid because the vertices are held
            // through unique_ptr.
            Vertex* xv = vertex(x);
            // Split R->S at X: R->X and X->S.
            r->next.erase(r->next.begin() + long(j));
            r->next.push_back(xv);
            xv->next.push_back(s);
            // Each half may cross further edges, so both go through the full search again. The
            // return is needed because the lists being looped over have changed.
            addEdge(from, x);
            addEdge(x, to);
            return;
        }
    }
    Vertex* p = vertex(from);
    Vertex* q = vertex(to);
    p->next.push_back(q);
}

void PlanarGraph::addPolygon(const std::vector<Point>& pts)
{
    const size_t n = pts.size();
    // The index modulo n closes the outline: three points give 0-1, 1-2 and 2-0.
    for (size_t i = 1; i <= n; ++i)
        addEdge(pts[i - 1], pts[i % n]);
}

void PlanarGraph::buildEdges()
{
    // Each directed edge is entered at both vertices, so a walk can follow it either way.
    for (auto& v : m_vertices) {
        for (Vertex* w : v->next) {
            v->ends.push_back({w, true, false});
            w->ends.push_back({v.get(), false, false});
        }
    }
    for (auto& v : m_vertices) {
        // With one or two ends the circular order is the same however they are listed.
        if (v->ends.size() < 3)
            continue;
        const Point o = v->point;
        std::sort(v->ends.begin(), v->ends.end(), [o](const End& a, const End& b) {
            const int64_t ux = int64_t(a.other->point.x) - o.x, uy = int64_t(a.other->point.y) - o.y;
            const int64_t vx = int64_t(b.other->point.x) - o.x, vy = int64_t(b.other->point.y) - o.y;
            const int ha = half(ux, uy), hb = half(vx, vy);
            // Directions are grouped first, because the cross product below orders two directions
            // correctly only when they are less than half a turn apart.
            if (ha != hb)
                return ha < hb;
            if (ha == 0 || ha == 2)
                return ux > vx;
            if (ha == 4)
                return false;
            return mul(ux, vy) - mul(uy, vx) < 0;
        });
    }
}

std::vector<PlanarGraph::Cycle> PlanarGraph::cycles()
{
    KDebug log;
    return cycles(log);
}

std::vector<PlanarGraph::Cycle> PlanarGraph::cycles(std::ostream& log)
{
    std::vector<Cycle> result;
    const size_t vertexCount = m_vertices.size();
    for (auto& start : m_vertices) {
        Vertex* v = start.get();
        for (size_t e = 0; e < v->ends.size(); ++e) {
            if (v->ends[e].visited)
                continue;
            v->ends[e].visited = true;
            Vertex* prev = v;
            Vertex* cur = v->ends[e].other;
            Cycle cycle;
            for (size_t step = 0;; ++step) {
                // Each step adds one point, so a face through every vertex just fits the limit,
                // and a walk that does not return to its start is cut off.
                if (step >= vertexCount) {
                    log << "Internal error: loop detected" << std::endl;
                    break;
                }
                cycle.push_back(prev->point);
                const size_t count = cur->ends.size();
                size_t k = count;
                // Looks up the edge just travelled among the ends of the vertex reached, as the
                // turn is chosen relative to it.
                for (size_t i = 0; i < count; ++i) {
                    if (cur->ends[i].other == prev) {
                        k = i;
                        break;
                    }
                }
                size_t pick;
                if (k == count) {
                    if (count < 2)
                        break; // a dead end: nothing to turn to
                    pick = count - 2;
                } else {
                    // Taking the entry just before the arrival edge, with wrap-around, makes the
                    // same kind of turn at every vertex, which keeps the walk along one face.
                    // Arriving by entry 0 of 4 leaves by entry 3.
                    pick = k == 0 ? count - 1 : k - 1;
                }
                cur->ends[pick].visited = true;
                Vertex* next = cur->ends[pick].other;
                if (cur == v)
                    break;
                prev = cur;
                cur = next;
            }
            // The sign tells the orientation: faces walked the other way round, such as the
            // outside of a simple outline, are dropped, as are cycles without area.
            if (area(cycle) > 0)
                result.push_back(cycle);
        }
    }
    return result;
}

int PlanarGraph::area(const std::vector<Point>& pts)
{
    if (pts.size() < 3)
        return 0;
    const Point p0 = pts[0];
    int64_t sum = 0;
    // Sums a fan of triangles around the first point. (0,0), (0,256), (256,0) give 256, halved to
    // 128 or 0.5 square units; the reverse order gives -128.
    for (size_t i = 2; i < pts.size(); ++i) {
        sum += mul(int64_t(pts[i].x) - p0.x, int64_t(pts[i - 1].y) - p0.y) -
            mul(int64_t(pts[i].y) - p0.y, int64_t(pts[i - 1].x) - p0.x);
    }
    // Clamped, so that a large face keeps the sign that decides its orientation.
    return int(std::clamp<int64_t>(sum / 2, INT32_MIN, INT32_MAX));
}

void PlanarGraph::dump() const
{
    KDebug out;
    dump(out);
}

void PlanarGraph::dump(std::ostream& out) const
{
    // Lists the ends, so before buildEdges only the points appear.
    for (auto& v : m_vertices) {
        out << v->point << " ->\n";
        for (const End& e : v->ends)
            out << (e.outgoing ? "    out " : "    in  ") << e.other->point << "\n";
    }
}

std::ostream& operator<<(std::ostream& out, const PlanarGraph::Point& p)
{
    return out << "(" << float(p.x) / 256 << "," << float(p.y) / 256 << ")";
}
