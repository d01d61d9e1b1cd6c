/*
 * Measures and intersects segments, working in float and going to double for the trigonometry. The
 * angle methods share degrees(), which brings atan2 into [0, 360), and wrapDifference(), which
 * does the same for the difference of two such angles. isNull() guards the methods that compare
 * two directions, since a point has none.
 */
#include "core/geometry/line.h"

#include "core/geometry/matrix4.h"

#include <algorithm>
#include <numbers>
#include <ostream>

namespace {

// Equal within a relative 1e-5 of the smaller magnitude (two exact zeros are
// equal; a zero against anything else is not).
bool fuzzyEqual(float a, float b)
{
    return std::abs(a - b) * 100000.0f <= std::min(std::abs(a), std::abs(b));
}

bool fuzzyEqualOrSame(float a, float b)
{
    return a == b || fuzzyEqual(a, b);
}

float degrees(double dy, double dx)
{
    float result = float(std::atan2(dy, dx) * 360.0 / (2.0 * std::numbers::pi));
    if (result < 0)
        result += 360.0f;
    // A tiny negative angle plus 360 rounds to 360 itself, which the range excludes; values within
    // about 0.0036 of it become 0.
    if (fuzzyEqual(result, 360.0f))
        return 0.0f;
    return result;
}

float wrapDifference(float d)
{
    // Both angles lie in [0, 360), so one turn is enough: 10 - 350 = -340 becomes 20.
    if (d < 0)
        d += 360.0f;
    if (fuzzyEqual(d, 360.0f))
        return 0.0f;
    return d;
}

} // namespace

bool KLine::isNull() const
{
    // The tolerance grows with the coordinates: x values 100000 and 100001 count as equal, while 0
    // and 0.001 don't.
    return fuzzyEqualOrSame(p1.x, p2.x) && fuzzyEqualOrSame(p1.y, p2.y);
}

float KLine::squaredDistanceTo(_Vector2<float> point) const
{
    const _Vector2<float> d = p2 - p1;
    if (d.x == 0 && d.y == 0)
        return (point - p1).dot(point - p1);
    // t is the projection's place along the segment, 0 at p1 and 1 at p2; outside that range the
    // nearer end counts. For (0,0)-(10,0) and the point (13,4), t is 1.3, so the distance is taken
    // from p2: 9 + 16 = 25.
    const float t = (point - p1).dot(d) / d.dot(d);
    _Vector2<float> v;
    if (t < 0)
        v = point - p1;
    else if (t > 1)
        v = point - p2;
    else
        v = point - (p1 + d * t);
    return v.x * v.x + v.y * v.y;
}

float KLine::angle() const
{
    const _Vector2<float> d = direction();
    return degrees(double(d.y), double(d.x));
}

float KLine::angleUp() const
{
    const _Vector2<float> d = direction();
    // Negating y turns the angle over: direction (0, 1) gives 90 in angle() and 270 here.
    return degrees(-double(d.y), double(d.x));
}

float KLine::angleTo(const KLine& other) const
{
    if (isNull() || other.isNull())
        return 0;
    return wrapDifference(other.angle() - angle());
}

float KLine::angleUpTo(const KLine& other) const
{
    if (isNull() || other.isNull())
        return 0;
    return wrapDifference(other.angleUp() - angleUp());
}

float KLine::angleBetween(const KLine& other) const
{
    if (isNull() || other.isNull())
        return 0;
    const _Vector2<double> a(direction().x, direction().y);
    const _Vector2<double> b(other.direction().x, other.direction().y);
    // Rounding can push the quotient just past 1 or -1, where acos has no value; the range test
    // below catches that.
    const double cosine = a.dot(b) / (a.length() * b.length());
    // NaN fails both comparisons and lands here too.
    if (!(cosine >= -1.0 && cosine <= 1.0))
        return 0;
    return float(std::acos(cosine) * 360.0 / (2.0 * std::numbers::pi));
}

_Vector2<float> KLine::unitDirection() const
{
    const _Vector2<float> d = direction();
    const float len = d.length();
    if (len == 0 || !std::isfinite(len))
        return {};
    return d / len;
}

KLine::IntersectKind KLine::intersect(const KLine& other, _Vector2<float>* point) const
{
    const _Vector2<float> a = other.p1 - other.p2;
    const _Vector2<float> b = direction();
    const _Vector2<float> c = p1 - other.p1;
    const float denominator = b.y * a.x - b.x * a.y;
    // Parallel lines, and a segment without length, make this zero; the return leaves the caller's
    // point unwritten.
    if (denominator == 0 || !std::isfinite(denominator))
        return NoIntersection;
    const float reciprocal = 1.0f / denominator;
    // This line's parameter h and the other's k with p1 + h·b = other.p1 − k·a.
    const float h = (a.y * c.x - a.x * c.y) * reciprocal;
    const float k = (b.x * c.y - b.y * c.x) * reciprocal;
    // Written before the range tests, so an unbounded result has its point too. (0,0)-(2,2) and
    // (0,2)-(2,0) give denominator -8 and h = k = 0.5, hence (1,1).
    if (point)
        *point = p1 + b * h;
    if (h < 0 || h > 1)
        return UnboundedIntersection;
    return k >= 0 && k <= 1 ? BoundedIntersection : UnboundedIntersection;
}

KLine KLine::mapped(const Matrix4& transform) const
{
    return {transform.map(p1), transform.map(p2)};
}

std::ostream& operator<<(std::ostream& out, const KLine& line)
{
    return out << "Line(" << line.p1.x << "," << line.p1.y << " - " << line.p2.x << "," << line.p2.y << ")";
}
