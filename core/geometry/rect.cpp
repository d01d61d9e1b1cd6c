/*
 * Converts, tests and combines rectangles held as two corners. Hit tests, distance and
 * intersection first sort the corners through normalized, so an inverted rectangle works as an
 * operand, while conversion, rounding and printing use the corners as stored.
 */
#include "core/geometry/rect.h"

#include "core/geometry/matrix4.h"

#include <algorithm>
#include <cmath>
#include <ostream>

KRect KRect::fromOriginAndSize(double x, double y, double width, double height)
{
    // The size is added to the origin after narrowing to float: 10, 20 with size 30x40 gives the
    // corners 10, 20 and 40, 60.
    const float fx = float(x), fy = float(y);
    return {fx, fy, fx + float(width), fy + float(height)};
}

void KRect::toOriginAndSize(double& x, double& y, double& width, double& height) const
{
    x = x0;
    y = y0;
    width = double(x1 - x0);
    height = double(y1 - y0);
}

KRect KRect::roundedOut() const
{
    return {std::floor(x0), std::floor(y0), std::ceil(x1), std::ceil(y1)};
}

KRect KRect::normalized() const
{
    return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

void KRect::unite(const KRect& other)
{
    if (other.isEmpty())
        return;
    // Without this case a default rectangle would pull the union to the origin: {} with 5,5..8,8
    // would become 0,0..8,8.
    if (isEmpty()) {
        *this = other;
        return;
    }
    const KRect a = normalized(), b = other.normalized();
    *this = {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

bool KRect::contains(_Vector2<float> p) const
{
    const KRect n = normalized();
    // Written so that a NaN coordinate fails every comparison.
    return p.x >= n.x0 && p.x <= n.x1 && p.y >= n.y0 && p.y <= n.y1;
}

// Strict comparisons: rectangles that only share an edge do not intersect, although contains
// counts all four edges as inside.
bool KRect::intersects(const KRect& other) const
{
    const KRect a = normalized(), b = other.normalized();
    return b.x0 < a.x1 && a.x0 < b.x1 && b.y0 < a.y1 && a.y0 < b.y1;
}

KRect KRect::intersected(const KRect& other) const
{
    const KRect a = normalized(), b = other.normalized();
    const KRect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
    if (r.x0 < r.x1 && r.y0 < r.y1)
        return r;
    return {};
}

// Zero inside and on every edge. For 0,0..10,10 and the point 13,14 the gaps are 3 and 4, so the
// result is 25.
float KRect::distanceSquaredTo(_Vector2<float> p) const
{
    const KRect n = normalized();
    float dx = 0, dy = 0;
    if (p.x < n.x0)
        dx = n.x0 - p.x;
    else if (p.x > n.x1)
        dx = p.x - n.x1;
    if (p.y < n.y0)
        dy = n.y0 - p.y;
    else if (p.y > n.y1)
        dy = p.y - n.y1;
    return dx * dx + dy * dy;
}

KRect KRect::transformed(const Matrix4& m) const
{
    return m.mapRect(*this);
}

std::ostream& operator<<(std::ostream& out, const KRect& r)
{
    return out << "Rect(" << r.x0 << ", " << r.y0 << ", " << r.width() << "x" << r.height() << ")";
}

std::ostream& operator<<(std::ostream& out, const KRecti& r)
{
    return out << "RectI(" << r.x0 << ", " << r.y0 << ", " << r.width() << "x" << r.height() << ")";
}
