/*
 * Implements a string view that owns no units: it reads them in place through the string pointer
 * plus an offset, and copies them only when a KString or std::string is asked for. Accessors test
 * for the null view or rely on its zero length before touching the string. Prefix tests, equality
 * and splitting wrap their operands in KStringUnits, while hashing and the ASCII test pick a
 * pointer type by width.
 */
#include "core/string/kstring_ref.h"

#include "core/string/string_units.h"
#include "core/string/utf.h"

#include <ostream>

// Holds with 8-byte pointers (8 + 4 + 4); a 32-bit target would stop here.
static_assert(sizeof(KStringRef) == 16, "a view is a string pointer, an offset and a length");

const char* KStringRef::latin1Data() const
{
    return m_string ? m_string->constData() + m_position : nullptr;
}

const KChar* KStringRef::utf16Data() const
{
    return m_string ? m_string->constUtf16Data() + m_position : nullptr;
}

KStringRef KStringRef::mid(int position, int count) const
{
    // A start equal to the length also gives the null view, not an empty view into the string.
    if (position < 0 || position >= m_length)
        return KStringRef();
    // Subtracting avoids the overflow that position + count could hit. With length 5, mid(3, 10)
    // is cut to 2 units.
    if (count < 0 || count > m_length - position)
        count = m_length - position;
    return KStringRef(m_string, m_position + position, count);
}

KString KStringRef::toString() const
{
    if (!m_string)
        return KString();
    if (m_string->viewsTakeUtf16() && !m_string->isUtf16()) {
        // Widened straight from the units, without a narrow copy first.
        if (m_length > 0 && m_position >= 0 && static_cast<int64_t>(m_position) + m_length <= m_string->length())
            return KString::fromRawData(*this).toUtf16();
        // Empty views and ranges outside the string come here, leaving the bounds to KString::mid.
        const KString text = m_string->mid(m_position, m_length);
        return text.isEmpty() ? text : text.toUtf16();
    }
    return m_string->mid(m_position, m_length);
}

KString KStringRef::toNarrowIfAscii() const
{
    return toString().toNarrowIfAscii();
}

std::string KStringRef::toStdString() const
{
    if (!m_string)
        return std::string();
    if (!isUtf16())
        return std::string(latin1Data(), static_cast<size_t>(m_length));
    return KString::fromRawData(*this).toStdString();
}

uint32_t KStringRef::hash() const
{
    if (!m_string)
        return KUtf::hashUnits(static_cast<const unsigned char*>(nullptr), 0);
    if (isUtf16())
        return KUtf::hashUnits(reinterpret_cast<const uint16_t*>(utf16Data()), m_length);
    return KUtf::hashUnits(reinterpret_cast<const unsigned char*>(latin1Data()), m_length);
}

bool KStringRef::startsWith(const KString& prefix) const
{
    return startsWith(prefix, KString::CaseMode::Exact);
}

bool KStringRef::startsWith(const KString& prefix, KString::CaseMode caseMode) const
{
    return startsWith(KStringRef(prefix), caseMode);
}

bool KStringRef::startsWith(const KStringRef& prefix, KString::CaseMode caseMode) const
{
    const KStringUnits p = KStringUnits::of(prefix);
    if (p.length == 0)
        return true;
    if (m_length < p.length)
        return false;
    // The length test above keeps the slice inside the view; whether case is folded is decided
    // from the prefix.
    return KStringUnits::equal(KStringUnits::of(*this).slice(0, p.length), p, KString::foldsFor(p, caseMode));
}

bool KStringRef::equals(const char* chars, int count) const
{
    if (count != m_length)
        return false;
    // The cast keeps byte 0xE9 at 233 where a signed char would give -23 and never match.
    for (int i = 0; i < count; ++i)
        if (at(i).ucs != static_cast<unsigned char>(chars[i]))
            return false;
    return true;
}

bool KStringRef::equalsLiteral(const char* literal) const
{
    if (!literal)
        return m_length == 0;
    int i = 0;
    for (; i < m_length; ++i) {
        const auto c = static_cast<unsigned char>(literal[i]);
        // Stopping at the terminator keeps the loop from reading past a shorter literal, so a view
        // containing a zero unit never matches.
        if (c == 0 || at(i).ucs != c)
            return false;
    }
    // Rejects a longer literal: view "ab" against "abc" leaves i at 2, on 'c'.
    return literal[i] == 0;
}

bool KStringRef::isAscii() const
{
    if (!m_string)
        return true;
    if (isUtf16())
        return KUtf::isAscii(reinterpret_cast<const uint16_t*>(utf16Data()), m_length);
    return KUtf::isAscii(reinterpret_cast<const unsigned char*>(latin1Data()), m_length);
}

bool KStringRef::isLatin1() const
{
    if (!isUtf16())
        return true;
    const KChar* u = utf16Data();
    for (int i = 0; i < m_length; ++i)
        if (u[i].ucs > 255)
            return false;
    return true;
}

// Parts point into the underlying string, so they may outlive this view but not that string.
// Splitting "a,,b" at ',' gives "a", "", "b", or just "a", "b" with skipEmpty.
std::vector<KStringRef> KStringRef::split(KChar separator, bool skipEmpty) const
{
    std::vector<KStringRef> parts;
    const KStringUnits units = KStringUnits::of(*this);
    int start = 0;
    for (;;) {
        const int hit = KStringUnits::findUnit(units, start, separator.ucs);
        const int end = hit < 0 ? m_length : hit;
        if (!skipEmpty || end > start)
            parts.emplace_back(m_string, m_position + start, end - start);
        if (hit < 0)
            break;
        start = hit + 1;
    }
    return parts;
}

bool operator==(const KStringRef& a, const KStringRef& b)
{
    if (a.length() != b.length())
        return false;
    return KStringUnits::equal(KStringUnits::of(a), KStringUnits::of(b), false);
}

bool KString::operator==(const KStringRef& view) const
{
    if (length() != view.length())
        return false;
    return KStringUnits::equal(KStringUnits::of(*this), KStringUnits::of(view), false);
}

KStringRef KString::midRef(int position, int count) const
{
    const int len = length();
    if (position < 0 || position >= len)
        return KStringRef();
    if (count < 0 || count > len - position)
        count = len - position;
    // The view stores this pointer, so it must not be kept from a temporary string.
    return KStringRef(this, position, count);
}

std::ostream& operator<<(std::ostream& stream, const KStringRef& view)
{
    for (int i = 0; i < view.length(); ++i) {
        const uint16_t u = view.at(i).ucs;
        stream.put(u < 256 ? static_cast<char>(u) : '?');
    }
    return stream;
}
