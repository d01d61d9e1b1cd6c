/*
 * Prints float and integer sizes in one form, such as Size(3x4).
 */
#include "core/geometry/size.h"

#include <ostream>

std::ostream& operator<<(std::ostream& out, const KSize& s)
{
    return out << "Size(" << s.width << "x" << s.height << ")";
}

std::ostream& operator<<(std::ostream& out, const KSizei& s)
{
    return out << "Size(" << s.width << "x" << s.height << ")";
}
