/*
 * Turns a vector path of lines and curves into closed polygons around the area of nonzero winding,
 * in fixed point with 256 steps per transformed unit. polygonizeOutline runs the stages of one
 * DFPolygonizer in a fixed order: read the path into elements, cut them where they cross or
 * overlap, drop opposite pairs, sweep top to bottom to link the boundary, then follow the links
 * and write indices. Elements name their points by index into the caller's vertex vector, which
 * the stages extend. When a stage sets m_failed, the work stops and the caller gets two empty
 * vectors.
 */
#include "core/glyphs/df_polygonizer.h"

#include "core/vector_path/vector_path.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <deque>

namespace {

using P = DFFixedPoint;

// Every product below is formed in 64 bits (the intersection's scaled
// numerator in 128): outlines from project font folders are outside input
// and may span far more than a glyph cache outline.
inline int64_t cross(int64_t ax, int64_t ay, int64_t bx, int64_t by)
{
    // With y growing downwards the result is positive when b turns clockwise from a on screen: (1,
    // 0) and (0, 1) give 1.
    return ax * by - ay * bx;
}

// One operand of each difference is widened first, because the difference of two 32-bit
// coordinates may need 33 bits.
inline int64_t crossLegs(P a0, P a1, P b0, P b1)
{
    return cross(int64_t(a1.x) - a0.x, int64_t(a1.y) - a0.y, int64_t(b1.x) - b0.x, int64_t(b1.y) - b0.y);
}

// Horizontal plus vertical extent, so it stays an exact integer; it exceeds the straight distance
// by a factor of at most the square root of 2.
inline int64_t legLength(P a, P b)
{
    return std::llabs(int64_t(b.x) - a.x) + std::llabs(int64_t(b.y) - a.y);
}

// Reading order: top to bottom, then left to right.
inline bool before(P a, P b)
{
    return a.y < b.y || (a.y == b.y && a.x < b.x);
}

// The cross product is twice the area of the control triangle. For (0,0), (256,128), (512,0) the
// legs sum to 768 but the product is 65536, below 0x18000 (98304), so the curve is flat; with the
// control point at (256,256) it is 131072 and the curve stays.
bool flatQuadratic(P p0, P q, P p1)
{
    return legLength(p0, q) + legLength(q, p1) <= 512 || std::llabs(crossLegs(p0, q, q, p1)) < 0x18000;
}

// The terms are the two turns between legs and the two angles between the end legs and the chord.
// Absolute values keep the opposite bends of an S shape from cancelling out.
bool flatCubic(P p0, P c1, P c2, P p3)
{
    if (legLength(p0, c1) + legLength(c1, c2) + legLength(c2, p3) <= 512)
        return true;
    const int64_t sum = std::llabs(crossLegs(p0, c1, c1, c2)) + std::llabs(crossLegs(c1, c2, c2, p3)) +
        std::llabs(crossLegs(p0, c1, p0, p3)) + std::llabs(crossLegs(p0, p3, c2, p3));
    return sum < 0x30000;
}

// Written polygons follow their curves more closely than the tests above
// need for reading: within about 1/50 pixel, so that small round glyphs keep
// their area and the fields their edges.
bool flatForOutput(P p0, P q, P p1)
{
    // The length limit is 1/8 and the area limit 1/48 of those in flatQuadratic, so a curve that
    // was kept on reading can still be divided several times here.
    return legLength(p0, q) + legLength(q, p1) <= 64 || std::llabs(crossLegs(p0, q, q, p1)) < 0x800;
}

bool flatForOutput(P p0, P c1, P c2, P p3)
{
    if (legLength(p0, c1) + legLength(c1, c2) + legLength(c2, p3) <= 64)
        return true;
    const int64_t sum = std::llabs(crossLegs(p0, c1, c1, c2)) + std::llabs(crossLegs(c1, c2, c2, p3)) +
        std::llabs(crossLegs(p0, c1, p0, p3)) + std::llabs(crossLegs(p0, p3, c2, p3));
    return sum < 0x1000;
}

// The crossing of s1-s2 with t1-t2 as a whole part and a fraction per
// coordinate; den 0 when they do not properly cross (touching ends do not).
struct Crossing {
    // A coordinate is its whole part plus its numerator over den. Keeping the fraction lets the
    // caller round and also see whether rounding moved the point.
    int64_t x = 0, y = 0;
    int64_t xNum = 0, yNum = 0;
    int64_t den = 0;
};

// d1 and d2 tell on which sides of s the ends of t lie, d3 and d4 the same for the ends of s
// against t. For s (0,0)-(4,0) and t (1,-1)-(2,2) they are -4, 8, 4 and -8 with det 12, and the
// crossing is x = 1 + 4/12, y = 0.
Crossing intersect(P s1, P s2, P t1, P t2)
{
    const int64_t sx = int64_t(s2.x) - s1.x, sy = int64_t(s2.y) - s1.y;
    const int64_t tx = int64_t(t2.x) - t1.x, ty = int64_t(t2.y) - t1.y;
    int64_t d1 = cross(sx, sy, int64_t(t1.x) - s1.x, int64_t(t1.y) - s1.y);
    int64_t d2 = cross(sx, sy, int64_t(t2.x) - s1.x, int64_t(t2.y) - s1.y);
    int64_t det = d2 - d1;
    int64_t d3 = cross(tx, ty, int64_t(s1.x) - t1.x, int64_t(s1.y) - t1.y);
    int64_t d4 = d3 - det;
    Crossing c;
    // A zero determinant means parallel or collinear segments, or one without length; testElement
    // looks for collinear overlap itself.
    if (det == 0)
        return c;
    // Changing all signs together leaves the ratios as they are and allows one sign pattern to be
    // tested below.
    if (det < 0) {
        d1 = -d1;
        d2 = -d2;
        det = -det;
        d3 = -d3;
        d4 = -d4;
    }
    if (!(d1 < 0 && d2 > 0 && d3 > 0 && d4 < 0))
        return c;
    // The numerators are not negative, so the quotient and remainder give
    // the whole part and a fraction in [0, 1).
    auto solve = [&](int64_t base1, int64_t base2, int64_t delta, int64_t& whole, int64_t& fraction) {
        // The crossing lies at -d1/det along t. For a negative delta it is measured back from t2
        // with d2 instead, which is the same point because d2 = d1 + det, and keeps n from going
        // negative.
        const __int128 n = delta >= 0 ? __int128(delta) * -d1 : __int128(-delta) * d2;
        whole = (delta >= 0 ? base1 : base2) + int64_t(n / det);
        fraction = int64_t(n % det);
    };
    int64_t fx = 0, fy = 0;
    solve(t1.x, t2.x, tx, c.x, fx);
    solve(t1.y, t2.y, ty, c.y, fy);
    c.den = det;
    c.xNum = fx;
    c.yNum = fy;
    return c;
}

} // namespace

// Serves one outline. The stages depend on each other's results: splitCrossings needs at least one
// element, linkBoundary expects crossings to be cut already, and writePolygons follows the next
// links that linkBoundary sets.
class DFPolygonizer {
public:
    struct BoundsNode;

    // A line, quadratic or cubic according to degree 1, 2 or 3, using the first degree + 1 indices
    // from start to end. A degree of 0 marks an element that cancelOpposites is about to remove.
    struct Element {
        // The mean of the points; buildTree sorts elements into halves by it, so its rounding does
        // not affect the geometry.
        P middle;
        uint32_t indices[4] = {0, 0, 0, 0};
        Element* next = nullptr;
        Element* previous = nullptr;
        // The winding number just right of the element, set by linkBoundary.
        int32_t winding = 0;
        BoundsNode* node = nullptr;
        uint8_t degree = 1;
        uint8_t flags = 0;
    };

    // Processed means "tested for crossings" in splitCrossings and "already written" in
    // writePolygons, and both clear it first. PointingUp follows the present order of the indices,
    // while InitiallyUp keeps the direction from the outline, which the winding count needs after
    // a flip.
    enum Flag : uint8_t {
        Processed = 1,
        PointingUp = 2,
        InitiallyUp = 4,
    };

    // A leaf holds one element. When that element is split, its leaf turns into an inner node with
    // two new leaves; the halves stay within the old box, so the boxes above need no update.
    struct BoundsNode {
        bool leaf = true;
        int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
        Element* element = nullptr;
        BoundsNode* left = nullptr;
        BoundsNode* right = nullptr;
    };

    struct Event {
        P point;
        uint8_t kind; // 0 upper, 1 lower
        Element* element;
    };

    // For 100 points the limits come to 67136 elements and 1054976 node visits.
    DFPolygonizer(std::vector<P>& vertices, std::vector<uint32_t>& indices, size_t pointCount)
        : m_vertices(vertices), m_indices(indices),
          // Crossings of adversarial outlines could multiply the pieces and
          // the tests between them without end (a few hundred long lines
          // that all cross each other take minutes); a glyph needs a small
          // fraction of these.
          m_elementLimit(16 * pointCount + (size_t(1) << 16)), m_visitLimit(64 * pointCount + (size_t(1) << 20))
    {
        m_vertices.reserve(2 * pointCount);
        m_elements.reserve(2 * pointCount);
    }

    bool loadOutline(const DFVectorPath& path, const DFOutlineTransform& transform);
    void splitCrossings();
    void cancelOpposites();
    void linkBoundary();
    void writePolygons();

    bool failed() const { return m_failed; }
    bool hasElements() const { return !m_elements.empty(); }

private:
    // May move the vertex storage, which invalidates references returned by at(); code that adds
    // vertices therefore works on copies of its points.
    uint32_t addVertex(P p)
    {
        m_vertices.push_back(p);
        return uint32_t(m_vertices.size() - 1);
    }
    const P& at(uint32_t index) const { return m_vertices[index]; }
    P start(const Element* e) const { return at(e->indices[0]); }
    P end(const Element* e) const { return at(e->indices[e->degree]); }
    // An element that points up starts at its lower end, so its last index is the upper one.
    uint32_t upperIndex(const Element* e) const
    {
        return (e->flags & PointingUp) ? e->indices[e->degree] : e->indices[0];
    }
    uint32_t lowerIndex(const Element* e) const
    {
        return (e->flags & PointingUp) ? e->indices[0] : e->indices[e->degree];
    }

    // A copy takes over everything, including links, winding, flags and tree node, so the caller
    // must correct what differs. At the limit it returns null and sets m_failed, which callers
    // must check before use.
    Element* newElement(const Element* copyOf = nullptr)
    {
        if (m_blocks.size() >= m_elementLimit) {
            m_failed = true;
            return nullptr;
        }
        m_blocks.emplace_back();
        Element* e = &m_blocks.back();
        if (copyOf)
            *e = *copyOf;
        return e;
    }
    BoundsNode* newNode()
    {
        m_nodes.emplace_back();
        return &m_nodes.back();
    }

    void setMiddle(Element* e) const;
    void addLine(uint32_t from, uint32_t to);
    void addQuadratic(uint32_t from, P control, uint32_t to);
    void addCubic(uint32_t from, P c1, P c2, uint32_t to, int depth);
    void closeSubpath();

    void buildTree();
    void boundsOf(const Element* e, BoundsNode* node) const;
    bool samePoints(const Element* a, const Element* b) const;
    bool separated(const Element* a, const Element* b) const;
    bool testElement(Element* e);
    // Tells only that both ends of b lie on the line through a; whether the two overlap is left to
    // strictlyWithin.
    bool collinear(const Element* a, const Element* b) const
    {
        return crossLegs(start(a), end(a), start(a), start(b)) == 0 &&
            crossLegs(start(a), end(a), start(a), end(b)) == 0;
    }
    // Whether p, on the line of segment e, lies strictly between its ends.
    bool strictlyWithin(P p, const Element* e) const
    {
        const P a = start(e), b = end(e);
        const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
        return (int64_t(p.x) - a.x) * dx + (int64_t(p.y) - a.y) * dy > 0 &&
            (int64_t(p.x) - b.x) * -dx + (int64_t(p.y) - b.y) * -dy > 0;
    }
    void splitCurve(Element* e);
    bool splitLine(Element* e, uint32_t at, bool markUnprocessed);

    // Control points are reversed along with the ends, so a curve keeps its shape and only its
    // direction changes.
    static void flip(Element* e)
    {
        std::reverse(e->indices, e->indices + e->degree + 1);
        e->flags ^= PointingUp;
    }
    // True when exactly one side of the element has winding 0, which makes it an edge of the
    // filled area. A downward element with winding 1 has 0 on its left and counts; with winding 2
    // it has 1 on its left and is interior. For an upward one the left side is winding + 1, hence
    // the correction.
    static bool qualifies(const Element* e)
    {
        const int32_t w = e->winding + ((e->flags & InitiallyUp) ? 1 : 0);
        return w == 0 || w == 1;
    }
    // With a above b, positive when p is right of the line. For a (0,0), b (0,10) and p (5,5) it
    // gives 50.
    int64_t side(P p, P a, P b) const
    {
        return (int64_t(p.x) - b.x) * (int64_t(b.y) - a.y) + (int64_t(p.y) - b.y) * (int64_t(a.x) - b.x);
    }
    int classify(const Element* e, P p) const;
    bool isLeftOf(const Element* n, const Element* a) const;
    void flatten(const Element* e);
    void flattenQuadratic(P p0, P q, P p1, int depth);
    void flattenCubic(P p0, P c1, P c2, P p3, int depth);

    std::vector<P>& m_vertices;
    std::vector<uint32_t>& m_indices;
    // Owns the elements. A deque does not move its items when it grows at the end, so the raw
    // pointers held in lists, links, tree nodes and events stay valid.
    std::deque<Element> m_blocks;
    std::vector<Element*> m_elements;
    std::deque<BoundsNode> m_nodes;
    // Elements still to be tested for crossings; the halves of a split element are pushed here
    // when they need testing.
    std::vector<Element*> m_work;
    std::vector<BoundsNode*> m_stack; // of testElement, kept between calls
    BoundsNode* m_root = nullptr;
    size_t m_elementLimit;
    size_t m_visitLimit; // bounds-tree nodes visited while removing crossings
    size_t m_visits = 0;
    bool m_failed = false;

    // Reading state.
    int64_t m_first = -1;
    // A vertex index, or -1 before the path has a point; 64 bits hold both that and every uint32_t
    // index.
    int64_t m_current = -1;
};

void DFPolygonizer::setMiddle(Element* e) const
{
    int64_t x = 0, y = 0;
    for (int i = 0; i <= e->degree; ++i) {
        x += at(e->indices[i]).x;
        y += at(e->indices[i]).y;
    }
    if (e->degree == 2) {
        e->middle = {int32_t(x / 3), int32_t(y / 3)};
    } else {
        const int shift = e->degree == 1 ? 1 : 2;
        e->middle = {int32_t(x >> shift), int32_t(y >> shift)};
    }
}

void DFPolygonizer::addLine(uint32_t from, uint32_t to)
{
    // A line of no length takes no part anywhere.
    if (at(from) == at(to))
        return;
    Element* e = newElement();
    if (!e)
        return;
    e->degree = 1;
    e->indices[0] = from;
    e->indices[1] = to;
    setMiddle(e);
    m_elements.push_back(e);
}

// A flat curve becomes its chord, and its control point is then not added to the vertices.
void DFPolygonizer::addQuadratic(uint32_t from, P control, uint32_t to)
{
    if (flatQuadratic(at(from), control, at(to))) {
        addLine(from, to);
        return;
    }
    Element* e = newElement();
    if (!e)
        return;
    const uint32_t c = addVertex(control);
    e->degree = 2;
    e->indices[0] = from;
    e->indices[1] = c;
    e->indices[2] = to;
    setMiddle(e);
    m_elements.push_back(e);
}

// Keeps a cubic whole only when its ends differ and its first and last legs do not cross;
// otherwise it is halved until that holds or the piece is flat. The depth bound ends the recursion
// with a chord.
void DFPolygonizer::addCubic(uint32_t from, P c1, P c2, uint32_t to, int depth)
{
    const P p0 = at(from), p3 = at(to);
    if (flatCubic(p0, c1, c2, p3) || depth > 40) {
        addLine(from, to);
        return;
    }
    if (!(p0 == p3) && intersect(p0, c1, c2, p3).den == 0) {
        Element* e = newElement();
        if (!e)
            return;
        e->degree = 3;
        e->indices[0] = from;
        e->indices[1] = addVertex(c1);
        e->indices[2] = addVertex(c2);
        e->indices[3] = to;
        setMiddle(e);
        m_elements.push_back(e);
        return;
    }
    // A loop or crossing legs: halve and look again.
    auto half = [](int64_t a, int64_t b) { return int32_t((a + b) >> 1); };
    const P a1{half(p0.x, c1.x), half(p0.y, c1.y)};
    const P a2{int32_t((int64_t(p0.x) + 2 * int64_t(c1.x) + c2.x) >> 2),
        int32_t((int64_t(p0.y) + 2 * int64_t(c1.y) + c2.y) >> 2)};
    const P m{int32_t((int64_t(p0.x) + 3 * int64_t(c1.x) + 3 * int64_t(c2.x) + p3.x) >> 3),
        int32_t((int64_t(p0.y) + 3 * int64_t(c1.y) + 3 * int64_t(c2.y) + p3.y) >> 3)};
    const P b1{int32_t((int64_t(c1.x) + 2 * int64_t(c2.x) + p3.x) >> 2),
        int32_t((int64_t(c1.y) + 2 * int64_t(c2.y) + p3.y) >> 2)};
    const P b2{half(c2.x, p3.x), half(c2.y, p3.y)};
    // Both halves use this one vertex, so they join exactly despite the rounding.
    const uint32_t mi = addVertex(m);
    addCubic(from, a1, a2, mi, depth + 1);
    addCubic(mi, b1, b2, to, depth + 1);
}

// Joins the current point to the subpath's first. Without this an open subpath would leave the
// winding unbalanced and its chain of links could not close.
void DFPolygonizer::closeSubpath()
{
    if (m_current >= 0 && m_first >= 0 && !(at(uint32_t(m_current)) == at(uint32_t(m_first))))
        addLine(uint32_t(m_current), uint32_t(m_first));
}

bool DFPolygonizer::loadOutline(const DFVectorPath& path, const DFOutlineTransform& t)
{
    const double limit = DFMaxOutlineCoordinate * 256;
    bool ok = true;
    auto fixedOf = [&](double x, double y) {
        const double fx = (x * t.sx + t.tx) * 256, fy = (y * t.sy + t.ty) * 256;
        // Written as negated comparisons so that a NaN, for which every comparison is false, is
        // refused as well.
        if (!(std::fabs(fx) <= limit) || !(std::fabs(fy) <= limit)) {
            ok = false;
            return P{};
        }
        return P{int32_t(std::round(fx)), int32_t(std::round(fy))};
    };
    // Every point is checked before anything is built.
    for (int32_t i = 0; i < path.count; ++i) {
        fixedOf(path.points[i].x, path.points[i].y);
        if (!ok)
            return false;
    }
    const int32_t count = path.count;
    // Without kinds the points form a single closed polygon; repeated neighbours are dropped, also
    // across the seam from last to first.
    if (!path.kinds) {
        std::vector<uint32_t> polygon;
        for (int32_t i = 0; i < count; ++i) {
            const P p = fixedOf(path.points[i].x, path.points[i].y);
            if (polygon.empty() || !(at(polygon.back()) == p))
                polygon.push_back(addVertex(p));
        }
        while (polygon.size() > 1 && at(polygon.back()) == at(polygon.front()))
            polygon.pop_back();
        // A single point or none encloses nothing. That counts as success with no elements, not as
        // a failure.
        if (polygon.size() < 2)
            return true;
        // Two points give the same line in both directions, a pair that cancelOpposites removes
        // later.
        addLine(polygon.back(), polygon.front());
        for (size_t i = 0; i + 1 < polygon.size() && !m_failed; ++i)
            addLine(polygon[i], polygon[i + 1]);
        return !m_failed;
    }
    double curX = 0, curY = 0; // the current point in path units
    int32_t i = 0;
    while (i < count && !m_failed) {
        const DFVectorPath::Point& pt = path.points[i];
        switch (path.kinds[i]) {
        case DFVectorPath::MoveToElement:
            closeSubpath();
            m_first = m_current = addVertex(fixedOf(pt.x, pt.y));
            curX = pt.x;
            curY = pt.y;
            ++i;
            break;
        case DFVectorPath::LineToElement: {
            const P p = fixedOf(pt.x, pt.y);
            curX = pt.x;
            curY = pt.y;
            ++i;
            // A repeated point adds neither a vertex nor a line, and the fixed-point current point
            // stays where it is.
            if (m_current >= 0 && at(uint32_t(m_current)) == p)
                break;
            const uint32_t n = addVertex(p);
            if (m_current >= 0)
                addLine(uint32_t(m_current), n);
            else
                m_first = n;
            m_current = n;
            break;
        }
        case DFVectorPath::CurveToElement: {
            // A curve takes three entries: two control points and the end. If the path stops
            // before the third, reading ends and the subpath is closed from the last complete
            // point.
            if (i + 2 >= count) {
                i = count;
                break;
            }
            const DFVectorPath::Point c1 = pt, c2 = path.points[i + 1], p3 = path.points[i + 2];
            i += 3;
            const uint32_t e = addVertex(fixedOf(p3.x, p3.y));
            if (m_current < 0) {
                m_first = m_current = e;
                curX = p3.x;
                curY = p3.y;
                break;
            }
            // A quadratic raised to a cubic implies the same control point
            // from both ends.
            const double q1x = curX + 1.5 * (double(c1.x) - curX), q1y = curY + 1.5 * (double(c1.y) - curY);
            const double q2x = p3.x + 1.5 * (double(c2.x) - p3.x), q2y = p3.y + 1.5 * (double(c2.y) - p3.y);
            // For example, the quadratic (0,0), (6,6), (12,0) raised to a cubic has control points
            // (4,4) and (8,4). From the start 0 + 1.5 * 4 = 6, from the end 12 + 1.5 * (8 - 12) =
            // 6, so both sides give (6,6) and the simpler curve is used.
            if (std::fabs(q1x - q2x) < 0.001 && std::fabs(q1y - q2y) < 0.001) {
                // Within four times the outline's reach, so inside 64-bit products.
                const double fx = (q1x * t.sx + t.tx) * 256, fy = (q1y * t.sy + t.ty) * 256;
                addQuadratic(uint32_t(m_current), P{int32_t(std::round(fx)), int32_t(std::round(fy))}, e);
            } else {
                addCubic(uint32_t(m_current), fixedOf(c1.x, c1.y), fixedOf(c2.x, c2.y), e, 0);
            }
            m_current = e;
            curX = p3.x;
            curY = p3.y;
            break;
        }
        default:
            ++i;
            break;
        }
    }
    closeSubpath();
    return !m_failed;
}

// Control points are included; a curve lies within their hull, so the box covers it without
// finding its extremes.
void DFPolygonizer::boundsOf(const Element* e, BoundsNode* node) const
{
    const P& p0 = at(e->indices[0]);
    node->minX = node->maxX = p0.x;
    node->minY = node->maxY = p0.y;
    for (int i = 1; i <= e->degree; ++i) {
        const P& p = at(e->indices[i]);
        node->minX = std::min(node->minX, p.x);
        node->maxX = std::max(node->maxX, p.x);
        node->minY = std::min(node->minY, p.y);
        node->maxY = std::max(node->maxY, p.y);
    }
}

// Divides the elements in two until each leaf holds one, with an explicit task list in place of
// recursion. m_elements must not be empty, as the split below needs at least two entries.
void DFPolygonizer::buildTree()
{
    std::vector<Element*> list = m_elements;
    struct Task {
        size_t begin, end;
        BoundsNode* node;
    };
    std::vector<BoundsNode*> splits;
    m_root = newNode();
    std::vector<Task> tasks{{0, list.size(), m_root}};
    while (!tasks.empty()) {
        const Task task = tasks.back();
        tasks.pop_back();
        BoundsNode* node = task.node;
        if (task.end - task.begin == 1) {
            Element* e = list[task.begin];
            node->leaf = true;
            node->element = e;
            boundsOf(e, node);
            e->node = node;
            continue;
        }
        int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
        for (size_t i = task.begin; i < task.end; ++i) {
            minX = std::min(minX, list[i]->middle.x);
            maxX = std::max(maxX, list[i]->middle.x);
            minY = std::min(minY, list[i]->middle.y);
            maxY = std::max(maxY, list[i]->middle.y);
        }
        const bool alongX = int64_t(maxX) - minX > int64_t(maxY) - minY;
        // Middles at x = 0, 10, 100, 30 give the pivot 50; 100 and 30 are swapped, and the halves
        // are {0, 10, 30} and {100}.
        const int32_t pivot = alongX ? int32_t((int64_t(minX) + maxX) >> 1) : int32_t((int64_t(minY) + maxY) >> 1);
        auto key = [&](const Element* e) { return alongX ? e->middle.x : e->middle.y; };
        size_t front = task.begin, back = task.end - 1;
        while (true) {
            while (front < back && key(list[front]) <= pivot)
                ++front;
            while (front < back && key(list[back]) > pivot)
                --back;
            if (front >= back)
                break;
            std::swap(list[front], list[back]);
        }
        // Leaves at least one element on each side even when all middles coincide, so the division
        // comes to an end.
        size_t meet = std::clamp(front, task.begin + 1, task.end - 1);
        node->leaf = false;
        node->left = newNode();
        node->right = newNode();
        splits.push_back(node);
        tasks.push_back({meet, task.end, node->right});
        tasks.push_back({task.begin, meet, node->left});
    }
    // Children were made after their parents: bounds from the last split up.
    for (auto it = splits.rbegin(); it != splits.rend(); ++it) {
        BoundsNode* n = *it;
        n->minX = std::min(n->left->minX, n->right->minX);
        n->minY = std::min(n->left->minY, n->right->minY);
        n->maxX = std::max(n->left->maxX, n->right->maxX);
        n->maxY = std::max(n->left->maxY, n->right->maxY);
    }
}

bool DFPolygonizer::samePoints(const Element* a, const Element* b) const
{
    if (a->degree != b->degree)
        return false;
    const int n = a->degree;
    bool same = true, reversed = true;
    for (int i = 0; i <= n; ++i) {
        same = same && at(a->indices[i]) == at(b->indices[i]);
        reversed = reversed && at(a->indices[i]) == at(b->indices[n - i]);
    }
    return same || reversed;
}

// Looks for a line that parts the two sets of control points, trying directions through pairs of
// their own points. Since a curve stays in the hull of its control points, success proves that the
// curves do not cross.
bool DFPolygonizer::separated(const Element* a, const Element* b) const
{
    auto apart = [&](int64_t ax, int64_t ay) {
        int64_t minA = INT64_MAX, maxA = INT64_MIN, minB = INT64_MAX, maxB = INT64_MIN;
        for (int i = 0; i <= a->degree; ++i) {
            const P& p = at(a->indices[i]);
            const int64_t d = ax * p.x + ay * p.y;
            minA = std::min(minA, d);
            maxA = std::max(maxA, d);
        }
        for (int i = 0; i <= b->degree; ++i) {
            const P& p = at(b->indices[i]);
            const int64_t d = ax * p.x + ay * p.y;
            minB = std::min(minB, d);
            maxB = std::max(maxB, d);
        }
        // Touching counts as apart, so neighbours that merely share an end are not split over and
        // over.
        return minA >= maxB || minB >= maxA;
    };
    for (const Element* e : {a, b}) {
        // A line: its one leg; a quadratic: its three; a cubic: all six pairs.
        const int n = e->degree + 1;
        for (int i = 0; i < n; ++i) {
            for (int j = i + 1; j < n; ++j) {
                if (n == 2 && !(i == 0 && j == 1))
                    continue;
                const P& p = at(e->indices[i]);
                const P& q = at(e->indices[j]);
                const int64_t dx = int64_t(q.x) - p.x, dy = int64_t(q.y) - p.y;
                if ((dx || dy) && apart(dy, -dx))
                    return true;
            }
        }
    }
    return false;
}

// Halves a curve at its middle: e keeps the first half and a new element takes the second, both
// sharing the vertex mid. A half that is flat by now becomes a line, so curves that keep
// overlapping end up as lines, whose crossing can be computed.
void DFPolygonizer::splitCurve(Element* e)
{
    Element* copy = newElement(e);
    if (!copy)
        return;
    const P p0 = at(e->indices[0]);
    bool exact = true;
    auto sum = [&](std::initializer_list<int64_t> terms, int shift) {
        int64_t s = 0;
        for (int64_t v : terms)
            s += v;
        // Bits lost in the shift mean the point was rounded: 3 and 4 sum to 7, whose half is
        // stored as 3, and the halves no longer follow the curve exactly.
        if (s & ((int64_t(1) << shift) - 1))
            exact = false;
        return int32_t(s >> shift);
    };
    uint32_t mid;
    if (e->degree == 2) {
        const P q = at(e->indices[1]), p1 = at(e->indices[2]);
        const uint32_t i0 = e->indices[0], i1 = e->indices[2];
        const P a{sum({p0.x, q.x}, 1), sum({p0.y, q.y}, 1)};
        const P m{sum({p0.x, 2 * int64_t(q.x), p1.x}, 2), sum({p0.y, 2 * int64_t(q.y), p1.y}, 2)};
        const P b{sum({q.x, p1.x}, 1), sum({q.y, p1.y}, 1)};
        mid = addVertex(m);
        if (flatQuadratic(p0, a, m)) {
            e->degree = 1;
            e->indices[0] = i0;
            e->indices[1] = mid;
        } else {
            e->indices[1] = addVertex(a);
            e->indices[2] = mid;
        }
        if (flatQuadratic(m, b, p1)) {
            copy->degree = 1;
            copy->indices[0] = mid;
            copy->indices[1] = i1;
        } else {
            copy->indices[0] = mid;
            copy->indices[1] = addVertex(b);
            copy->indices[2] = i1;
        }
    } else {
        const P c1 = at(e->indices[1]), c2 = at(e->indices[2]), p3 = at(e->indices[3]);
        const uint32_t i0 = e->indices[0], i3 = e->indices[3];
        const P a1{sum({p0.x, c1.x}, 1), sum({p0.y, c1.y}, 1)};
        const P a2{sum({p0.x, 2 * int64_t(c1.x), c2.x}, 2), sum({p0.y, 2 * int64_t(c1.y), c2.y}, 2)};
        const P m{sum({p0.x, 3 * int64_t(c1.x), 3 * int64_t(c2.x), p3.x}, 3),
            sum({p0.y, 3 * int64_t(c1.y), 3 * int64_t(c2.y), p3.y}, 3)};
        const P b1{sum({c1.x, 2 * int64_t(c2.x), p3.x}, 2), sum({c1.y, 2 * int64_t(c2.y), p3.y}, 2)};
        const P b2{sum({c2.x, p3.x}, 1), sum({c2.y, p3.y}, 1)};
        mid = addVertex(m);
        if (flatCubic(p0, a1, a2, m)) {
            e->degree = 1;
            e->indices[0] = i0;
            e->indices[1] = mid;
        } else {
            e->indices[1] = addVertex(a1);
            e->indices[2] = addVertex(a2);
            e->indices[3] = mid;
        }
        if (flatCubic(m, b1, b2, p3)) {
            copy->degree = 1;
            copy->indices[0] = mid;
            copy->indices[1] = i3;
        } else {
            copy->indices[0] = mid;
            copy->indices[1] = addVertex(b1);
            copy->indices[2] = addVertex(b2);
            copy->indices[3] = i3;
        }
    }
    setMiddle(e);
    setMiddle(copy);
    // Exact halves stay inside the hull of the whole curve, so earlier tests of a processed curve
    // still hold for them. A rounded point or a chord in place of a curve can cause new crossings,
    // so both halves must be tested again.
    if (!exact || e->degree == 1 || copy->degree == 1) {
        e->flags &= uint8_t(~Processed);
        copy->flags &= uint8_t(~Processed);
    }
    BoundsNode* leaf = e->node;
    leaf->leaf = false;
    leaf->element = nullptr;
    leaf->left = newNode();
    leaf->right = newNode();
    leaf->left->element = e;
    leaf->right->element = copy;
    boundsOf(e, leaf->left);
    boundsOf(copy, leaf->right);
    e->node = leaf->left;
    copy->node = leaf->right;
    m_elements.push_back(copy);
    if (!(e->flags & Processed)) {
        m_work.push_back(e);
        m_work.push_back(copy);
    }
}

// Cuts a line at an existing vertex: e keeps the part from its start, the copy the rest. Returns
// false without a cut when the vertex is at one of the ends, or when no element can be made.
bool DFPolygonizer::splitLine(Element* e, uint32_t atIndex, bool markUnprocessed)
{
    const P p = at(atIndex), s = start(e), t = end(e);
    if (p == s || p == t)
        return false;
    Element* copy = newElement(e);
    if (!copy)
        return false;
    if (markUnprocessed) {
        e->flags &= uint8_t(~Processed);
        copy->flags &= uint8_t(~Processed);
    }
    e->indices[1] = atIndex;
    copy->indices[0] = atIndex;
    setMiddle(e);
    setMiddle(copy);
    BoundsNode* leaf = e->node;
    BoundsNode* first = newNode();
    BoundsNode* second = newNode();
    *first = *leaf;
    *second = *leaf;
    first->element = e;
    second->element = copy;
    // Each new box starts as the old one and has one side per axis moved to the cut, chosen by the
    // direction of the line. The cut must lie within the old box, which holds for a crossing
    // rounded to whole steps.
    if (s.x < t.x) {
        first->maxX = p.x;
        second->minX = p.x;
    } else {
        first->minX = p.x;
        second->maxX = p.x;
    }
    if (s.y < t.y) {
        first->maxY = p.y;
        second->minY = p.y;
    } else {
        first->minY = p.y;
        second->maxY = p.y;
    }
    leaf->leaf = false;
    leaf->element = nullptr;
    leaf->left = first;
    leaf->right = second;
    e->node = first;
    copy->node = second;
    m_elements.push_back(copy);
    if (!(e->flags & Processed)) {
        m_work.push_back(e);
        m_work.push_back(copy);
    }
    return true;
}

// Tests e against every processed element whose box overlaps its own; true
// when e itself was split (its halves are then on the work stack).
bool DFPolygonizer::testElement(Element* e)
{
    std::vector<BoundsNode*>& stack = m_stack;
    stack.assign(1, m_root);
    while (!stack.empty() && !m_failed) {
        BoundsNode* n = stack.back();
        stack.pop_back();
        // The count runs over all calls, so it bounds the total work of splitCrossings and not
        // that of one element.
        if (++m_visits > m_visitLimit) {
            m_failed = true;
            return false;
        }
        const BoundsNode* l = e->node;
        // Boxes that only touch are tested too: collinear overlapping
        // lines along an axis have such boxes.
        if (l->minX > n->maxX || l->minY > n->maxY || l->maxX < n->minX || l->maxY < n->minY)
            continue;
        if (!n->leaf) {
            stack.push_back(n->right);
            stack.push_back(n->left);
            continue;
        }
        Element* f = n->element;
        // An unprocessed f is still on the work stack and meets e when its own turn comes.
        // Elements with the same points have no crossing to cut; opposite ones are left to
        // cancelOpposites.
        if (!(f->flags & Processed) || f == e || samePoints(e, f))
            continue;
        if (e->degree == 1 && f->degree == 1) {
            const Crossing c = intersect(start(e), end(e), start(f), end(f));
            if (c.den == 0) {
                // Collinear overlaps are cut at each other's ends, so that
                // the overlapping parts become pieces with the same ends.
                if (collinear(e, f)) {
                    // Copied first, because splitting f replaces one of its ends. With e from 5 to
                    // 15 and f from 0 to 10 on one line, f is cut at 5 and e at 10, and both then
                    // have a piece from 5 to 10.
                    const uint32_t fEnds[2] = {f->indices[0], f->indices[1]};
                    for (uint32_t q : {e->indices[0], e->indices[1]}) {
                        if (strictlyWithin(at(q), f)) {
                            splitLine(f, q, false);
                            break;
                        }
                    }
                    for (uint32_t q : fEnds) {
                        if (strictlyWithin(at(q), e) && splitLine(e, q, false))
                            return true;
                    }
                }
                continue;
            }
            // Rounds to the nearest step, halves upwards: 1 + 4/12 becomes 1, as 2 * 4 is less
            // than 12.
            const P p{int32_t(c.x + (2 * __int128(c.xNum) >= c.den ? 1 : 0)),
                int32_t(c.y + (2 * __int128(c.yNum) >= c.den ? 1 : 0))};
            // If rounding moved the crossing, the halves of f leave its old line and may cross
            // others, so they go back to the work stack. The halves of e go there in any case,
            // since e is not processed yet.
            const bool moved = c.xNum != 0 || c.yNum != 0;
            const uint32_t pi = addVertex(p);
            splitLine(f, pi, moved);
            if (splitLine(e, pi, false))
                return true;
            continue;
        }
        if (separated(e, f))
            continue;
        if (f->degree > 1) {
            splitCurve(f);
            if (e->degree == 1) {
                // The node of f is now an inner node, so e goes on against its halves at once.
                // Halves that lost their Processed flag are passed over here and tested from the
                // work stack.
                if (!n->leaf) {
                    stack.push_back(n->right);
                    stack.push_back(n->left);
                }
                continue;
            }
        }
        if (e->degree > 1) {
            splitCurve(e);
            return true;
        }
    }
    return false;
}

// Takes elements one by one and tests them against those already processed, so a pair is examined
// when its second member is taken. On return crossing lines meet in shared vertices and
// overlapping curves have been divided.
void DFPolygonizer::splitCrossings()
{
    for (Element* e : m_elements)
        e->flags &= uint8_t(~Processed);
    m_nodes.clear();
    buildTree();
    m_work.assign(m_elements.begin(), m_elements.end());
    while (!m_work.empty() && !m_failed) {
        Element* e = m_work.back();
        m_work.pop_back();
        if (e->flags & Processed)
            continue;
        if (!testElement(e))
            e->flags |= Processed;
    }
    // The tree is discarded next, so no element may keep a pointer into it.
    for (Element* e : m_elements)
        e->node = nullptr;
    m_nodes.clear();
    m_root = nullptr;
    m_work.clear();
}

// Two elements with the same points in opposite directions add nothing to
// the winding anywhere; kept, the sweep would leave them as a seam of zero
// width (two abutting contours share such an edge). Both are dropped.
void DFPolygonizer::cancelOpposites()
{
    struct Entry {
        P points[4];
        uint8_t degree;
        bool reversed;
        Element* element;
    };
    std::vector<Entry> entries;
    entries.reserve(m_elements.size());
    for (Element* e : m_elements) {
        Entry entry{};
        entry.degree = e->degree;
        entry.element = e;
        // Points are stored in reading order whichever way the element runs, so that opposite
        // elements sort next to each other.
        entry.reversed = before(end(e), start(e));
        for (int i = 0; i <= e->degree; ++i)
            entry.points[i] = at(e->indices[entry.reversed ? e->degree - i : i]);
        entries.push_back(entry);
    }
    auto key = [](const Entry& a, const Entry& b) {
        if (a.degree != b.degree)
            return a.degree < b.degree;
        for (int i = 0; i <= a.degree; ++i) {
            if (!(a.points[i] == b.points[i]))
                return before(a.points[i], b.points[i]);
        }
        return false;
    };
    std::sort(entries.begin(), entries.end(),
        [&](const Entry& a, const Entry& b) { return key(a, b) || (!key(b, a) && a.reversed < b.reversed); });
    bool any = false;
    for (size_t i = 0; i < entries.size();) {
        size_t j = i;
        while (j < entries.size() && !key(entries[i], entries[j]) && !key(entries[j], entries[i]))
            ++j;
        // [i, j) share their points: forward ones first, then reversed.
        size_t forward = i;
        while (forward < j && !entries[forward].reversed)
            ++forward;
        // Only matched pairs cancel: two forward elements and one reversed leave one forward, and
        // the winding across that edge stays 1.
        const size_t pairs = std::min(forward - i, j - forward);
        for (size_t k = 0; k < pairs; ++k) {
            entries[i + k].element->degree = 0;
            entries[forward + k].element->degree = 0;
            any = true;
        }
        i = j;
    }
    if (any) {
        m_elements.erase(
            std::remove_if(m_elements.begin(), m_elements.end(), [](const Element* e) { return e->degree == 0; }),
            m_elements.end());
    }
}

// 0 when the element ends at p or is a line through p; -1 when it lies left
// of p; 1 when right of it.
int DFPolygonizer::classify(const Element* e, P p) const
{
    // Compares p with the chord from upper to lower end. This serves curves too, because
    // splitCrossings has divided those whose hulls overlapped other elements; the control points
    // decide only when p lies on the chord.
    const P b = at(lowerIndex(e));
    P a = at(upperIndex(e));
    if (a == p || b == p)
        return 0;
    int64_t s = side(p, a, b);
    if (s == 0 && e->degree == 1)
        return 0;
    for (int i = 1; s == 0 && i <= 2; ++i)
        s = side(p, at(e->indices[i]), b);
    return s < 0 ? 1 : -1;
}

// Whether new element n goes left of active element a.
bool DFPolygonizer::isLeftOf(const Element* n, const Element* a) const
{
    const P nu = at(upperIndex(n)), nl = at(lowerIndex(n));
    const P au = at(upperIndex(a)), al = at(lowerIndex(a));
    if (nu.x < au.x && nu.x < al.x)
        return true;
    if (nu.x > au.x && nu.x > al.x)
        return false;
    // The upper end of n decides; if it lies on the chord of a, the lower end does, which orders
    // two elements leaving the same point. Control points settle the remaining ties, and a full
    // tie puts n on the right.
    int64_t s = side(nu, au, al);
    if (s == 0)
        s = side(nl, au, al);
    if (s == 0 && a->degree > 1) {
        for (int i = 1; s == 0 && i <= 2; ++i)
            s = side(nl, at(a->indices[i]), al);
    } else if (s == 0 && n->degree > 1) {
        for (int i = 1; s == 0 && i <= 2; ++i)
            s = side(at(n->indices[i]), au, al);
    }
    return s < 0;
}

// Sweeps from top to bottom over the ends of the elements, keeping those that cross the sweep line
// in order. At a point it takes out the elements that end there, adds those that begin, counts the
// winding from left to right and links the boundary elements that meet.
void DFPolygonizer::linkBoundary()
{
    std::vector<Event> events;
    events.reserve(2 * m_elements.size());
    for (Element* e : m_elements) {
        e->winding = 0;
        e->next = e->previous = nullptr;
        e->node = nullptr;
        e->flags &= uint8_t(~(PointingUp | InitiallyUp));
        const P s = start(e), t = end(e);
        // Without an upper and a lower end the element has no place in the sweep; it gets no
        // events and therefore no links.
        if (s == t)
            continue;
        const bool up = before(t, s);
        if (up)
            e->flags |= PointingUp | InitiallyUp;
        events.push_back({s, uint8_t(up ? 1 : 0), e});
        events.push_back({t, uint8_t(up ? 0 : 1), e});
    }
    // Descending, so that taking from the end gives the first point in
    // reading order, and at one point the lower events first.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return before(b.point, a.point) || (a.point == b.point && a.kind < b.kind);
    });

    // The active list: the elements crossing the sweep line, left to right.
    std::vector<Element*> active;
    std::vector<Element*> list;
    while (!events.empty() && !m_failed) {
        const P p = events.back().point;
        const Element* pe = events.back().element;
        const uint32_t pIndex = start(pe) == p ? pe->indices[0] : pe->indices[pe->degree];

        // The active list is ordered from left to right, so it divides into elements left of p,
        // those touching p in [lo, hi), and those right of p. Binary search finds both borders.
        size_t lo = size_t(std::partition_point(active.begin(), active.end(), [&](const Element* e) {
            return classify(e, p) < 0;
        }) - active.begin());
        size_t hi =
            size_t(std::partition_point(active.begin() + std::ptrdiff_t(lo), active.end(), [&](const Element* e) {
                return classify(e, p) <= 0;
            }) - active.begin());

        // One element simply continuing another.
        const size_t n = events.size();
        // Needs exactly one ending and one beginning element at p and nothing else through it. The
        // new one can then take over place, winding and direction without the full procedure.
        if (n > 2 && events[n - 1].kind == 1 && hi - lo == 1 && events[n - 2].kind == 0 && events[n - 2].point == p &&
            !(events[n - 3].point == p) && active[lo] == events[n - 1].element) {
            Element* e = active[lo];
            Element* f = events[n - 2].element;
            active[lo] = f;
            if ((f->flags ^ e->flags) & PointingUp)
                flip(f);
            f->winding = e->winding;
            if (qualifies(e)) {
                // An element pointing up starts at p, so the new one, which lies below, comes
                // before it in the contour; otherwise it comes after.
                if (e->flags & PointingUp) {
                    e->previous = f;
                    f->next = e;
                } else {
                    e->next = f;
                    f->previous = e;
                }
            }
            events.resize(n - 2);
            continue;
        }

        // Ending elements are listed; lines passing through p are cut there.
        list.clear();
        for (size_t k = lo; k < hi; ++k) {
            Element* a = active[k];
            if (at(lowerIndex(a)) == p) {
                if (qualifies(a))
                    list.push_back(a);
                continue;
            }
            if (a->degree != 1)
                continue;
            // The copy becomes the finished part above p, while a keeps the part below, because
            // the pending event for the lower end refers to a.
            Element* copy = newElement(a);
            if (!copy)
                return;
            if (a->flags & PointingUp) {
                copy->indices[0] = pIndex;
                a->indices[1] = pIndex;
            } else {
                copy->indices[1] = pIndex;
                a->indices[0] = pIndex;
            }
            copy->node = nullptr;
            a->next = a->previous = nullptr;
            // The copy now owns the link made at the upper end, so the neighbour there must point
            // to it instead of a.
            if (copy->next)
                copy->next->previous = copy;
            else if (copy->previous)
                copy->previous->next = copy;
            // Restores the outline's direction, since the winding pass below decides about
            // flipping from that state.
            if (bool(a->flags & PointingUp) != bool(a->flags & InitiallyUp))
                flip(a);
            if (qualifies(a))
                list.push_back(copy);
            m_elements.push_back(copy);
        }

        while (!events.empty() && events.back().point == p) {
            const Event ev = events.back();
            events.pop_back();
            if (ev.kind == 1) {
                auto it =
                    std::find(active.begin() + std::ptrdiff_t(lo), active.begin() + std::ptrdiff_t(hi), ev.element);
                if (it == active.begin() + std::ptrdiff_t(hi))
                    it = std::find(active.begin(), active.end(), ev.element);
                if (it == active.end())
                    continue;
                const size_t k = size_t(it - active.begin());
                active.erase(it);
                // Removing an entry shifts those behind it, so the borders must follow to keep
                // [lo, hi) on the elements at p.
                if (k < hi)
                    --hi;
                if (k < lo)
                    --lo;
            } else {
                size_t pos = lo;
                while (pos < hi && !isLeftOf(ev.element, active[pos]))
                    ++pos;
                active.insert(active.begin() + std::ptrdiff_t(pos), ev.element);
                ++hi;
            }
        }

        // Winding numbers of the elements through p, and their direction.
        int32_t w = lo > 0 ? active[lo - 1]->winding : 0;
        // Counting starts from the winding of the nearest element on the left, or 0 at the left
        // edge. A downward element adds 1 and an upward one subtracts 1.
        for (size_t k = lo; k < hi; ++k) {
            Element* a = active[k];
            const int32_t old = w;
            const bool up = a->flags & InitiallyUp;
            w += up ? -1 : 1;
            a->winding = w;
            // Afterwards elements with an even winding on their left point down and those with an
            // odd one point up. Boundary elements thus have the filled area on the same side
            // throughout, whichever way the outline was drawn.
            if (((old & 1) && !up) || (!(old & 1) && up))
                flip(a);
        }
        for (size_t k = hi; k-- > lo;) {
            if (qualifies(active[k]))
                list.push_back(active[k]);
        }

        // The list runs clockwise around p: the ending elements left to
        // right above it, then the others right to left below it. Each
        // element that ends at p is linked to the one after it, which starts
        // there, so that each pair bounds a filled sector: contours that only
        // touch at p stay apart.
        if (!list.empty()) {
            size_t first = 0;
            // Pairs must begin with an element that ends at p. If the first one starts there, it
            // is moved round to the end of the circle.
            if (start(list[0]) == p) {
                list.push_back(list[0]);
                first = 1;
            }
            // At the top corner of a filled triangle the list is right edge, left edge. The right
            // one points up into p and the left one down from it, so right->next becomes left.
            for (size_t i = first; i + 1 < list.size(); i += 2) {
                list[i]->next = list[i + 1];
                list[i + 1]->previous = list[i];
            }
        }
    }
}

// Writes the inner points only, in order from p0 to p1; the ends come from writePolygons. A
// halving divides the cross product by about 8, so 65536 falls to 8192 and then 1024, below 0x800,
// after two levels with three points.
void DFPolygonizer::flattenQuadratic(P p0, P q, P p1, int depth)
{
    if (depth > 32 || flatForOutput(p0, q, p1))
        return;
    const P a{int32_t((int64_t(p0.x) + q.x) >> 1), int32_t((int64_t(p0.y) + q.y) >> 1)};
    const P m{int32_t((int64_t(p0.x) + 2 * int64_t(q.x) + p1.x) >> 2),
        int32_t((int64_t(p0.y) + 2 * int64_t(q.y) + p1.y) >> 2)};
    const P b{int32_t((int64_t(q.x) + p1.x) >> 1), int32_t((int64_t(q.y) + p1.y) >> 1)};
    flattenQuadratic(p0, a, m, depth + 1);
    m_indices.push_back(addVertex(m));
    flattenQuadratic(m, b, p1, depth + 1);
}

// Works like flattenQuadratic: first half, middle point, second half, so that the indices follow
// the curve's direction.
void DFPolygonizer::flattenCubic(P p0, P c1, P c2, P p3, int depth)
{
    if (depth > 32 || flatForOutput(p0, c1, c2, p3))
        return;
    const P a1{int32_t((int64_t(p0.x) + c1.x) >> 1), int32_t((int64_t(p0.y) + c1.y) >> 1)};
    const P a2{int32_t((int64_t(p0.x) + 2 * int64_t(c1.x) + c2.x) >> 2),
        int32_t((int64_t(p0.y) + 2 * int64_t(c1.y) + c2.y) >> 2)};
    const P m{int32_t((int64_t(p0.x) + 3 * int64_t(c1.x) + 3 * int64_t(c2.x) + p3.x) >> 3),
        int32_t((int64_t(p0.y) + 3 * int64_t(c1.y) + 3 * int64_t(c2.y) + p3.y) >> 3)};
    const P b1{int32_t((int64_t(c1.x) + 2 * int64_t(c2.x) + p3.x) >> 2),
        int32_t((int64_t(c1.y) + 2 * int64_t(c2.y) + p3.y) >> 2)};
    const P b2{int32_t((int64_t(c2.x) + p3.x) >> 1), int32_t((int64_t(c2.y) + p3.y) >> 1)};
    flattenCubic(p0, a1, a2, m, depth + 1);
    m_indices.push_back(addVertex(m));
    flattenCubic(m, b1, b2, p3, depth + 1);
}

void DFPolygonizer::flatten(const Element* e)
{
    if (e->degree == 2)
        flattenQuadratic(at(e->indices[0]), at(e->indices[1]), at(e->indices[2]), 0);
    else if (e->degree == 3)
        flattenCubic(at(e->indices[0]), at(e->indices[1]), at(e->indices[2]), at(e->indices[3]), 0);
}

// Follows next from each element not yet written until it returns to the first. An element
// contributes its start and inner points; its end is the start of the following one. DFContourEnd
// closes a contour.
void DFPolygonizer::writePolygons()
{
    for (Element* e : m_elements)
        e->flags &= uint8_t(~Processed);
    for (Element* first : m_elements) {
        if ((first->flags & Processed) || !first->next)
            continue;
        // The length before this contour, to which the indices are cut back if the chain does not
        // close. Vertices added meanwhile stay but are not referred to.
        const size_t mark = m_indices.size();
        const Element* e = first;
        bool closed = false;
        while (true) {
            m_indices.push_back(e->indices[0]);
            flatten(e);
            const_cast<Element*>(e)->flags |= Processed;
            e = e->next;
            if (e == first) {
                closed = true;
                break;
            }
            // Reaching a written element other than the first means the chain runs into another
            // contour; stopping here also prevents an endless walk.
            if (!e || (e->flags & Processed))
                break;
        }
        // A chain that does not close is never written half.
        if (closed)
            m_indices.push_back(DFContourEnd);
        else
            m_indices.resize(mark);
    }
}

// Returns true with empty indices when there is nothing to fill. On success vertices also holds
// control points and points of dropped pieces, so the contours must be read through indices and
// not by walking vertices.
bool polygonizeOutline(const DFVectorPath& path, const DFOutlineTransform& transform,
    std::vector<DFFixedPoint>& vertices, std::vector<uint32_t>& indices)
{
    vertices.clear();
    indices.clear();
    if (path.count < 0 || (path.count > 0 && !path.points))
        return false;
    DFPolygonizer polygonizer(vertices, indices, size_t(path.count));
    bool ok = polygonizer.loadOutline(path, transform);
    if (ok && polygonizer.hasElements()) {
        polygonizer.splitCrossings();
        if (!polygonizer.failed()) {
            polygonizer.cancelOpposites();
            polygonizer.linkBoundary();
        }
        if (!polygonizer.failed())
            polygonizer.writePolygons();
        ok = !polygonizer.failed();
    }
    // A failure may leave partial data in the caller's vectors, which the polygonizer fills
    // directly; both are emptied.
    if (!ok) {
        vertices.clear();
        indices.clear();
    }
    return ok;
}
