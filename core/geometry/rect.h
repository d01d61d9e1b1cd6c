#pragma once

#include "core/geometry/vector2.h"

#include <cstdint>
#include <iosfwd>

class Matrix4;

// A rectangle as two corners, kept in the order in which they were set. The
// tests and set operations work on the normalised corners.
struct KRect {
    float x0 = 0;
    float y0 = 0;
    float x1 = 0;
    float y1 = 0;

    constexpr KRect() = default;
    constexpr KRect(float ax0, float ay0, float ax1, float ay1) : x0(ax0), y0(ay0), x1(ax1), y1(ay1) { }

    // From and to the windowing layer's rectangle: origin and size in doubles.
    static KRect fromOriginAndSize(double x, double y, double width, double height);
    void toOriginAndSize(double& x, double& y, double& width, double& height) const;

    float width() const { return x1 - x0; }
    float height() const { return y1 - y0; }
    _Vector2<float> topLeft() const { return {x0, y0}; }
    _Vector2<float> bottomRight() const { return {x1, y1}; }

    // Two corners that coincide; a zero-width rectangle of some height is not empty.
    bool isEmpty() const { return x0 == x1 && y0 == y1; }
    KRect normalized() const;
    void unite(const KRect& other);
    KRect translated(_Vector2<float> d) const { return {x0 + d.x, y0 + d.y, x1 + d.x, y1 + d.y}; }
    KRect translated(float dx, float dy) const { return translated(_Vector2<float>{dx, dy}); }
    // Left and top rounded down, right and bottom up, each on its own: the
    // smallest rectangle of whole units that holds this one.
    KRect roundedOut() const;
    void translate(_Vector2<float> d) { *this = translated(d); }
    void translate(float dx, float dy) { *this = translated({dx, dy}); }
    bool contains(_Vector2<float> p) const;
    bool intersects(const KRect& other) const;
    KRect intersected(const KRect& other) const;
    float distanceSquaredTo(_Vector2<float> p) const;
    KRect transformed(const Matrix4& m) const;

    bool operator==(const KRect&) const = default;
};

struct KRecti {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;

    int32_t width() const { return x1 - x0; }
    int32_t height() const { return y1 - y0; }
    bool operator==(const KRecti&) const = default;
};

std::ostream& operator<<(std::ostream& out, const KRect& r);
std::ostream& operator<<(std::ostream& out, const KRecti& r);
