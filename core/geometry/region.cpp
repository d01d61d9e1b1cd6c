/*
 * Keeps an area as sorted horizontal bands of rectangles and edits it in place. Unite and subtract
 * first split bands at the top and bottom of the operand, so that each band they change lies
 * wholly within its height, and then work on x alone. The queries around a point reduce a copy to
 * the column of rectangles above and below that point and read free rectangles off its edges.
 * Insertions that fail are reported once and the rectangle is left out.
 */
#include "core/geometry/region.h"

#include "core/log/klog.h"

#include <algorithm>
#include <cfloat>
#include <ostream>

namespace {

// Unite and subtract take only rectangles with area; comparisons written so
// that NaN corners fail.
bool isProper(const KRect& r)
{
    return r.x0 < r.x1 && r.y0 < r.y1;
}

// The flag is static, so one message stands for all failures in the process, whichever region they
// occur in.
void reportAllocationFailure()
{
    static bool reported = false;
    if (!reported) {
        reported = true;
        KLog() << "KRegion: out of memory, a rectangle was dropped";
    }
}

// Exact float comparison works here because left and right are edge values taken unchanged from
// the rectangles of the same column.
bool covers(const KRect& r, float left, float right)
{
    return r.x0 <= left && r.x1 >= right;
}

} // namespace

KRegion::KRegion(const KRect& rect)
{
    if (isProper(rect))
        m_rects.append(rect);
}

std::vector<KRect> KRegion::rects() const
{
    return {m_rects.begin(), m_rects.end()};
}

bool KRegion::append(const KRect& rect)
{
    if (m_rects.append(rect))
        return true;
    reportAllocationFailure();
    return false;
}

bool KRegion::insertAt(int32_t index, const KRect& rect)
{
    if (m_rects.insert(index, rect))
        return true;
    reportAllocationFailure();
    return false;
}

// The first rectangle whose band ends below y: the bands before it lie wholly
// above y (band bottoms never decrease through the array).
int32_t KRegion::firstEndingBelow(float y) const
{
    const KRect* begin = m_rects.begin();
    // The rectangles of a band share y1, so this is the band's first one.
    const KRect* at = std::upper_bound(begin, m_rects.end(), y, [](float v, const KRect& r) { return v < r.y1; });
    return int32_t(at - begin);
}

// Cuts the band that y passes through into two bands with the same x ranges. Two rectangles A and
// B at 0..10, split at 4, become A 0..4, B 0..4, A 4..10, B 4..10. A y on a band's edge or between
// bands changes nothing.
void KRegion::splitBandAt(float y)
{
    const int32_t n = m_rects.count();
    int32_t first = firstEndingBelow(y);
    while (first < n && y > m_rects[first].y0) {
        if (y < m_rects[first].y1)
            break;
        ++first;
    }
    if (first == n || !(y > m_rects[first].y0) || !(y < m_rects[first].y1))
        return;
    const float y0 = m_rects[first].y0;
    int32_t end = first;
    while (end < n && m_rects[end].y0 == y0)
        ++end;
    const int32_t bandSize = end - first;
    // The lower halves are built apart and inserted after the whole band, which keeps the order by
    // band and then by x.
    std::vector<KRect> lower(m_rects.begin() + first, m_rects.begin() + end);
    for (KRect& r : lower)
        r.y0 = y;
    // The insert comes before the upper halves are shortened, so when it fails the band keeps its
    // full height.
    if (!m_rects.insert(end, lower.data(), bandSize)) {
        reportAllocationFailure();
        return;
    }
    for (int32_t i = first; i < end; ++i)
        m_rects[i].y1 = y;
}

void KRegion::unite(const KRect& r)
{
    if (!isProper(r))
        return;
    const int32_t n = m_rects.count();
    if (n == 0) {
        append(r);
        return;
    }
    const KRect& last = m_rects[n - 1];
    // Quick cases for building a region in order: below everything, or in the last band with a gap
    // to its right. The x test is strict, because a touching rectangle has to be merged instead.
    // The test against the first rectangle mirrors this.
    if (r.y0 >= last.y1 || (r.y0 == last.y0 && r.y1 == last.y1 && r.x0 > last.x1)) {
        append(r);
        return;
    }
    const KRect& first = m_rects[0];
    if (r.y1 <= first.y0 || (r.y0 == first.y0 && r.y1 == first.y1 && r.x1 < first.x0)) {
        insertAt(0, r);
        return;
    }
    // After both splits no band straddles the top or bottom of r, so the walk below handles whole
    // bands. Uniting 5..15 with a band 0..10 first gives 0..5 and 5..10.
    splitBandAt(r.y0);
    splitBandAt(r.y1);
    KRect w = r;
    // The walk would only step over the bands above w.
    int32_t h = firstEndingBelow(w.y0);
    // w is the part of r still to be placed, and its top moves down with each pass. In a gap
    // between bands a new band is inserted; in an existing band the x range is merged. Past the
    // last band the remainder is appended, such as 10..15 in the example above.
    for (;;) {
        if (h >= m_rects.count()) {
            append(w);
            return;
        }
        const KRect at = m_rects[h];
        if (at.y0 > w.y0) {
            if (at.y0 >= w.y1) {
                insertAt(h, w);
                return;
            }
            // w reaches beyond the gap, so only the piece down to the next band goes in here, and
            // the rest goes on into that band.
            if (!insertAt(h, KRect(w.x0, w.y0, w.x1, at.y0)))
                return;
            w.y0 = at.y0;
            ++h;
            continue;
        }
        if (at.y0 != w.y0) {
            ++h;
            continue;
        }
        const float bandY0 = at.y0;
        const float bottom = at.y1;
        auto inBand = [&](int32_t i) { return i < m_rects.count() && m_rects[i].y0 == bandY0; };
        // Skips the rectangles that end left of w with a gap. One that ends exactly at w.x0 is
        // kept for merging, since rectangles of a band may not touch.
        while (inBand(h) && m_rects[h].x1 < w.x0)
            ++h;
        if (!inBand(h) || m_rects[h].x0 > w.x1) {
            if (!insertAt(h, KRect(w.x0, w.y0, w.x1, bottom)))
                return;
            ++h;
        } else {
            KRect& m = m_rects[h];
            m.x0 = std::min(m.x0, w.x0);
            m.x1 = std::max(m.x1, w.x1);
            // The widened rectangle can now reach its neighbours. With 0..2 and 4..6 in the band,
            // adding 2..4 grows the first to 0..4, which then absorbs 4..6 and leaves 0..6.
            while (inBand(h + 1) && m_rects[h + 1].x0 <= m_rects[h].x1) {
                m_rects[h].x1 = std::max(m_rects[h].x1, m_rects[h + 1].x1);
                m_rects.erase(h + 1);
            }
        }
        if (w.y1 == bottom)
            return;
        w.y0 = bottom;
        while (inBand(h))
            ++h;
    }
}

void KRegion::unite(const KRegion& other)
{
    // The union with itself changes nothing, and the loop below must not walk an array that unite
    // is changing.
    if (&other == this)
        return;
    for (const KRect& r : other.m_rects)
        unite(r);
}

// Taking 3..5 by 3..5 out of 0..10 by 0..10 leaves four rectangles: a full-width band 0..3, the
// pieces 0..3 and 5..10 in the band 3..5, and a full-width band 5..10. Bands are not joined again
// afterwards.
void KRegion::subtract(const KRect& r)
{
    if (!isProper(r))
        return;
    for (int32_t i = firstEndingBelow(r.y0); i < m_rects.count(); ++i) {
        const KRect& q = m_rects[i];
        if (q.y0 >= r.y1)
            break; // every later band lies below r
        if (!(q.x0 < r.x1 && r.x0 < q.x1 && q.y0 < r.y1 && r.y0 < q.y1))
            continue;
        if (r.y0 > m_rects[i].y0) {
            // Index i now holds the part above r, which stays. The part below the cut is a later
            // element and is handled when the loop gets there.
            splitBandAt(r.y0);
            continue;
        }
        if (r.y1 < m_rects[i].y1)
            splitBandAt(r.y1);
        KRect& p = m_rects[i];
        if (r.x0 > p.x0) {
            if (r.x1 >= p.x1) {
                p.x1 = r.x0;
            } else {
                // r lies inside the x range, so the rectangle breaks in two. The right piece is
                // copied before p.x1 is overwritten, and the increment after the insert skips it,
                // as it is already clear of r.
                const KRect right(r.x1, p.y0, p.x1, p.y1);
                p.x1 = r.x0;
                if (insertAt(i + 1, right))
                    ++i;
            }
        } else if (r.x1 < p.x1) {
            p.x0 = r.x1;
        } else {
            m_rects.erase(i);
            // The next rectangle has moved into slot i, so stepping back lets the loop's increment
            // land on it.
            --i;
        }
    }
}

float KRegion::squaredDistance(_Vector2<float> p) const
{
    // Signed distance along one axis; squaring later drops the sign. For the range 0..10, -3 gives
    // -3, 9.5 gives 0, 10 gives 1 and 12 gives 3.
    auto axis = [](float v, float a0, float a1) {
        const float w = a1 - a0;
        const float d = v - a0;
        if (d < 0)
            return d;
        if (d < w)
            return 0.0f;
        return d - (w - 1);
    };
    float best = FLT_MAX;
    for (const KRect& r : m_rects) {
        const float dx = axis(p.x, r.x0, r.x1);
        const float dy = axis(p.y, r.y0, r.y1);
        const float d = dx * dx + dy * dy;
        if (d < best)
            best = d;
    }
    return best;
}

// Leaves at most one rectangle per band, in an unbroken stack through p whose widths never grow
// with distance from p. Neighbours of equal width are joined. A point outside the region empties
// it.
void KRegion::reduceToColumn(_Vector2<float> p)
{
    // Rectangles of one band do not touch, so at most one of them holds p.x.
    for (int32_t i = 0; i < m_rects.count();) {
        if (m_rects[i].x0 > p.x || p.x > m_rects[i].x1)
            m_rects.erase(i);
        else
            ++i;
    }
    int32_t c = 0;
    while (c < m_rects.count() && !m_rects[c].contains(p))
        ++c;
    if (c == m_rects.count()) {
        m_rects.clear();
        return;
    }
    for (int32_t cur = c; cur + 1 < m_rects.count();) {
        KRect& next = m_rects[cur + 1];
        const KRect& current = m_rects[cur];
        if (next.y0 != current.y1) {
            m_rects.truncate(cur + 1);
            break;
        }
        // Both ranges hold p.x, so the clamped one still does. Clamping against the rectangle
        // nearer to p is what makes the widths shrink outwards.
        next.x0 = std::clamp(next.x0, current.x0, current.x1);
        next.x1 = std::clamp(next.x1, current.x0, current.x1);
        if (next.x0 == current.x0 && next.x1 == current.x1) {
            m_rects[cur].y1 = next.y1;
            m_rects.erase(cur + 1);
        } else {
            ++cur;
        }
    }
    for (int32_t cur = c; cur > 0;) {
        KRect& prev = m_rects[cur - 1];
        const KRect& current = m_rects[cur];
        if (prev.y1 != current.y0) {
            m_rects.erase(0, cur);
            break;
        }
        prev.x0 = std::clamp(prev.x0, current.x0, current.x1);
        prev.x1 = std::clamp(prev.x1, current.x0, current.x1);
        if (prev.x0 == current.x0 && prev.x1 == current.x1) {
            m_rects[cur].y0 = prev.y0;
            m_rects.erase(cur - 1);
        }
        // Right in both cases: after a join the joined rectangle has moved down one index,
        // otherwise this steps to the one above.
        --cur;
    }
}

void KRegion::forEachRectAround(_Vector2<float> p, const std::function<void(const KRect&)>& f) const
{
    if (!f)
        return;
    KRegion column(*this);
    column.reduceToColumn(p);
    std::vector<float> edges;
    for (const KRect& r : column.m_rects) {
        edges.push_back(r.x0);
        edges.push_back(r.x1);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    if (edges.empty())
        return;
    // Edges before k are at or left of p.x and serve as left sides; edges from k on lie to its
    // right and serve as right sides.
    size_t k = size_t(std::upper_bound(edges.begin(), edges.end(), p.x) - edges.begin());
    if (k == edges.size() && p.x != edges.back())
        return;
    if (k == 0)
        return;
    const KInlineOneArray<KRect>& rs = column.m_rects;
    // Takes each left and right pair, nearest left edge first. For a column 0..10 at y 0..5 over
    // 2..8 at y 5..9, with p at 4,2, the pair 2 and 8 gives the full height 0..9, and the pair 0
    // and 10 gives only 0..5.
    for (size_t i = k; i-- > 0;) {
        for (size_t j = k; j < edges.size(); ++j) {
            const float left = edges[i], right = edges[j];
            int32_t a = 0;
            while (a < rs.count() && !covers(rs[a], left, right))
                ++a;
            if (a == rs.count())
                continue;
            int32_t b = a + 1;
            while (b < rs.count() && covers(rs[b], left, right))
                ++b;
            // The column has no vertical gaps, so the top of the first rectangle that does not
            // cover the pair is also the bottom of the run.
            const float bottom = b < rs.count() ? rs[b].y0 : rs[rs.count() - 1].y1;
            f(KRect(left, rs[a].y0, right, bottom));
        }
    }
}

// Comparing direct neighbours is enough, because the order carries through the array. Bands may
// touch vertically, even with equal x ranges, but rectangles within a band may not touch.
bool KRegion::checkInvariant() const
{
    for (int32_t i = 0; i < m_rects.count(); ++i) {
        const KRect& r = m_rects[i];
        if (!isProper(r))
            return false;
        if (i == 0)
            continue;
        const KRect& q = m_rects[i - 1];
        if (r.y0 == q.y0) {
            if (r.y1 != q.y1 || !(r.x0 > q.x1))
                return false;
        } else if (!(r.y0 >= q.y1)) {
            return false;
        }
    }
    return true;
}

std::ostream& operator<<(std::ostream& out, const KRegion& region)
{
    out << "KRegion(";
    bool first = true;
    for (const KRect& r : region.rects()) {
        if (!first)
            out << ", ";
        first = false;
        out << r;
    }
    return out << ")";
}
