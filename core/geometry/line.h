#pragma once

#include "core/geometry/vector2.h"

#include <iosfwd>

class Matrix4;

// A segment from p1 to p2 with the measurements the painters and tools need.
// A plain value: every operation is a pure function of its arguments, except
// scale(), which changes the line in place.
struct KLine {
    _Vector2<float> p1;
    _Vector2<float> p2;

    // How intersect() found the two lines.
    enum IntersectKind {
        NoIntersection = 0,
        BoundedIntersection = 1,
        UnboundedIntersection = 2
    };

    _Vector2<float> direction() const { return p2 - p1; }
    float lengthSquared() const { return (p2 - p1).dot(p2 - p1); }
    float squaredLength() const { return lengthSquared(); }
    float length() const { return std::sqrt(lengthSquared()); }
    // Both ends fuzzily at one point.
    bool isNull() const;

    float squaredDistanceTo(_Vector2<float> point) const;
    float distanceTo(_Vector2<float> point) const { return std::sqrt(squaredDistanceTo(point)); }

    // Direction in degrees in [0, 360): angle() with y pointing down
    // (clockwise as displayed), angleUp() with y pointing up.
    float angle() const;
    float angleUp() const;
    // The other line's angle less this one's, in [0, 360); 0 when either is
    // null.
    float angleTo(const KLine& other) const;
    float angleUpTo(const KLine& other) const;
    // The unsigned angle between the directions; 0 when either line is null
    // or not finite.
    float angleBetween(const KLine& other) const;

    // The direction scaled to length 1; (0, 0) for a zero-length line.
    _Vector2<float> unitDirection() const;
    KLine unitLine() const { return {p1, p1 + unitDirection()}; }

    // Intersects the infinite lines; writes the point (when given) unless the
    // lines are parallel.
    IntersectKind intersect(const KLine& other, _Vector2<float>* point = nullptr) const;

    void scale(float s)
    {
        p1 *= s;
        p2 *= s;
    }
    KLine scaled(float s) const { return {p1 * s, p2 * s}; }
    KLine mapped(const Matrix4& transform) const;

    bool operator==(const KLine&) const = default;
};

// "Line(x1,y1 - x2,y2)".
std::ostream& operator<<(std::ostream& out, const KLine& line);
