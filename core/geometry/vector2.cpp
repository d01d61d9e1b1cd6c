/*
 * Writes a vector as Vec2(1, 2) and a list as {Vec2(1, 2), Vec2(3, 4)}; an empty list gives {}.
 */
#include "core/geometry/vector2.h"

#include <ostream>

std::ostream& operator<<(std::ostream& out, const _Vector2<float>& v)
{
    return out << "Vec2(" << v.x << ", " << v.y << ")";
}

std::ostream& operator<<(std::ostream& out, const std::vector<_Vector2<float>>& list)
{
    out << "{";
    for (size_t i = 0; i < list.size(); ++i) {
        if (i)
            out << ", ";
        out << list[i];
    }
    return out << "}";
}
