/*
 * Does the span arithmetic for editor positions and gives the symbol callbacks empty defaults, so
 * an implementation overrides only the reports it wants.
 */
#include "compiler/components/code_suggestion.h"

#include <algorithm>

namespace Helium {

TextSpan TextSpan::clampedTo(int32_t textLength) const
{
    const int64_t size = std::max<int32_t>(textLength, 0);
    // The start is fixed first, because the room left for the length depends on it. In a text of
    // 10, {8, 4} becomes {8, 2}; {-3, 5} becomes {0, 5}, its length not shortened by the part
    // before 0.
    const int64_t from = std::clamp<int64_t>(start, 0, size);
    const int64_t count = std::clamp<int64_t>(length, 0, size - from);
    return TextSpan{int32_t(from), int32_t(count)};
}

bool TextSpan::covers(const TextSpan& position) const
{
    if (start < 0 || length < 0 || position.start < 0 || position.length < 0)
        return false;
    // Both ends are inclusive, so an empty position at 7 is covered by {4, 3}.
    return start <= position.start && end() >= position.end();
}

bool TextSpan::meets(const TextSpan& other) const
{
    // Touching is enough: {0, 3} meets {3, 2}. end() is 64-bit, so the sums cannot overflow.
    return int64_t(start) <= other.end() && end() >= int64_t(other.start);
}

void SymbolInfoCallback::foundType(const TextSpan&, uint64_t, const KString&)
{
}
void SymbolInfoCallback::foundProperty(const TextSpan&, uint64_t, const MetaObject::PropertyData&)
{
}
void SymbolInfoCallback::foundNativeMethod(const TextSpan&, const void*)
{
}
void SymbolInfoCallback::foundNativeProperty(const TextSpan&, const void*)
{
}
void SymbolInfoCallback::foundConstant(const TextSpan&, const void*)
{
}
void SymbolInfoCallback::foundObject(const TextSpan&, const IR::Object*)
{
}
void SymbolInfoCallback::foundDeclaration(const TextSpan&, const KString&, const KString&, const TextSpan&)
{
}
void SymbolInfoCallback::foundStringLiteral(const TextSpan&, const KString&, const Ruda::IR::Typed&)
{
}
void SymbolInfoCallback::objectFound(const IR::Object*)
{
}
void SymbolInfoCallback::propertyFound(const MetaObject*, const MetaObject::PropertyData*)
{
}

} // namespace Helium
