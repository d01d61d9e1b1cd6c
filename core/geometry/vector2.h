/*
 * A small value type for plane arithmetic, with componentwise operators, a dot product and
 * normalisation built on length, plus declarations for printing float vectors.
 */
#pragma once

#include <cmath>
#include <iosfwd>
#include <vector>

// A point or a vector in the plane (the component language's "Vec2").
template <typename T>
struct _Vector2 {
    T x = 0;
    T y = 0;

    constexpr _Vector2() = default;
    constexpr _Vector2(T x_, T y_) : x(x_), y(y_) { }

    constexpr _Vector2 operator+(const _Vector2& o) const { return {x + o.x, y + o.y}; }
    constexpr _Vector2 operator-(const _Vector2& o) const { return {x - o.x, y - o.y}; }
    constexpr _Vector2 operator-() const { return {-x, -y}; }
    constexpr _Vector2 operator*(T f) const { return {x * f, y * f}; }
    constexpr _Vector2 operator/(T f) const { return {x / f, y / f}; }
    _Vector2& operator+=(const _Vector2& o)
    {
        x += o.x;
        y += o.y;
        return *this;
    }
    _Vector2& operator-=(const _Vector2& o)
    {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    _Vector2& operator*=(T f)
    {
        x *= f;
        y *= f;
        return *this;
    }
    _Vector2& operator/=(T f)
    {
        x /= f;
        y /= f;
        return *this;
    }
    // Exact comparison by component, without a tolerance; a NaN component makes a vector unequal
    // even to itself.
    constexpr bool operator==(const _Vector2&) const = default;

    constexpr T dot(const _Vector2& o) const { return x * o.x + y * o.y; }
    T length() const { return std::sqrt(x * x + y * y); }
    _Vector2 normalized() const
    {
        const T len = length();
        // A zero vector stays zero instead of becoming NaN through 0/0. Otherwise 3, 4 has length
        // 5 and gives 0.6, 0.8.
        if (len == 0)
            return {};
        return {x / len, y / len};
    }
};

// T is deduced from both operands, so a float vector needs a float factor: 2.0f compiles, 2.0 does
// not.
template <typename T>
constexpr _Vector2<T> operator*(T f, const _Vector2<T>& v)
{
    return {f * v.x, f * v.y};
}

std::ostream& operator<<(std::ostream& out, const _Vector2<float>& v);
std::ostream& operator<<(std::ostream& out, const std::vector<_Vector2<float>>& list);
