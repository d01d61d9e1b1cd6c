#pragma once

#include "core/geometry/rect.h"

#include <iosfwd>

// The shape of a render-graph node and of a clip: a rectangle with optional
// corner radii (top-left, top-right, bottom-left, bottom-right). The set
// operations are exact or say that they are not: a rounded corner that another
// rectangle cuts through partly cannot be represented as a RoundedRect.
struct RoundedRect {
    KRect rect;
    bool plain = true;
    float radius[4] = {0, 0, 0, 0};

    RoundedRect() = default;
    explicit RoundedRect(const KRect& r) : rect(r) { }
    RoundedRect(float x, float y, float width, float height, float r0 = 0, float r1 = 0, float r2 = 0, float r3 = 0);

    // Corner i: (x0, y0), (x1, y0), (x0, y1), (x1, y1).
    _Vector2<float> corner(int i) const;
    // The r by r square of corner i, reaching inwards.
    KRect cornerSquare(int i) const;
    // No rounded corner of this one is cut partly by other's rectangle.
    bool cornersClear(const RoundedRect& other) const;
    // The intersection of a and b; exact is false (and the result the empty
    // plain rectangle) when it cannot be represented.
    static RoundedRect intersected(const RoundedRect& a, const RoundedRect& b, bool& exact);
    bool contains(const RoundedRect& other) const;
    // A NaN anywhere in the bounds: every pass treats the shape as a null rectangle.
    bool hasNaN() const;

    bool operator==(const RoundedRect& other) const;
};

// Whether a contains b whole (normalised corners; NaN never contains).
bool rectContains(const KRect& a, const KRect& b);

std::ostream& operator<<(std::ostream& out, const RoundedRect& r);
