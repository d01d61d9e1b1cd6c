#pragma once

#include "core/geometry/vector2.h"

// A segment from p1 to p2.
struct KLine {
    _Vector2<float> p1;
    _Vector2<float> p2;

    float lengthSquared() const { return (p2 - p1).dot(p2 - p1); }
    float length() const { return std::sqrt(lengthSquared()); }
    bool operator==(const KLine&) const = default;
};
