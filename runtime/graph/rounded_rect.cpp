#include "runtime/graph/rounded_rect.h"

#include <algorithm>
#include <cmath>
#include <ostream>

RoundedRect::RoundedRect(float x, float y, float width, float height, float r0, float r1, float r2, float r3)
    : rect(x, y, x + width, y + height), plain(r0 == 0 && r1 == 0 && r2 == 0 && r3 == 0), radius{r0, r1, r2, r3}
{
}

_Vector2<float> RoundedRect::corner(int i) const
{
    return {(i & 1) ? rect.x1 : rect.x0, (i & 2) ? rect.y1 : rect.y0};
}

KRect RoundedRect::cornerSquare(int i) const
{
    const float r = radius[i];
    const float x0 = (i & 1) ? rect.x1 - r : rect.x0;
    const float y0 = (i & 2) ? rect.y1 - r : rect.y0;
    return {x0, y0, x0 + r, y0 + r};
}

bool rectContains(const KRect& a, const KRect& b)
{
    const KRect n = a.normalized(), m = b.normalized();
    // Written so that a NaN coordinate fails every comparison.
    return m.x0 >= n.x0 && m.y0 >= n.y0 && m.x1 <= n.x1 && m.y1 <= n.y1;
}

bool RoundedRect::cornersClear(const RoundedRect& other) const
{
    if (plain)
        return true;
    for (int i = 0; i < 4; ++i) {
        if (radius[i] == 0)
            continue;
        const KRect square = cornerSquare(i);
        if (other.rect.intersects(square) && !rectContains(other.rect, square))
            return false;
    }
    return true;
}

RoundedRect RoundedRect::intersected(const RoundedRect& a, const RoundedRect& b, bool& exact)
{
    const KRect r = a.rect.intersected(b.rect);
    if (r.isEmpty() || (a.plain && b.plain)) {
        exact = true;
        return RoundedRect(r);
    }
    if (!a.cornersClear(b) || !b.cornersClear(a)) {
        exact = false;
        return {};
    }
    exact = true;
    RoundedRect result(r);
    const RoundedRect shape(r);
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        const _Vector2<float> c = shape.corner(i);
        const bool onA = c == a.corner(i), onB = c == b.corner(i);
        const float ra = a.plain ? 0 : a.radius[i], rb = b.plain ? 0 : b.radius[i];
        float v = 0;
        if (onA && onB)
            v = std::max(ra, rb);
        else if (onA)
            v = ra;
        else if (onB)
            v = rb;
        result.radius[i] = v;
        any = any || v != 0;
    }
    result.plain = !any;
    return result;
}

bool RoundedRect::contains(const RoundedRect& other) const
{
    if (!rectContains(rect, other.rect))
        return false;
    if (plain && other.plain)
        return true;
    bool exact = false;
    const RoundedRect r = intersected(other, *this, exact);
    return exact && r == other;
}

bool RoundedRect::hasNaN() const
{
    return std::isnan(rect.x0) || std::isnan(rect.y0) || std::isnan(rect.x1) || std::isnan(rect.y1);
}

bool RoundedRect::operator==(const RoundedRect& other) const
{
    if (!(rect == other.rect))
        return false;
    if (plain && other.plain)
        return true;
    return std::equal(radius, radius + 4, other.radius);
}

std::ostream& operator<<(std::ostream& out, const RoundedRect& r)
{
    out << r.rect;
    if (!r.plain)
        out << " radius (" << r.radius[0] << ", " << r.radius[1] << ", " << r.radius[2] << ", " << r.radius[3] << ")";
    return out;
}
