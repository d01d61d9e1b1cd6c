// Operations on string content: tests, search, slicing, editing, copies,
// splitting and joining, escaping and small text utilities.

#include "core/string/kstring.h"

#include "core/string/kstring_ref.h"
#include "core/string/string_units.h"
#include "core/string/utf.h"

#include <cstdio>
#include <cstring>

// Access to blank buffers for the operations that build a result in one go.
struct KStringBuilder {
    // The result can be null when the size is refused, so callers test isNull before they ask for
    // its units.
    static KString blank(int64_t units, bool utf16) { return KString::makeBlank(units, utf16); }
    // Gives a writable pointer without detaching, so it suits only a string that blank has just
    // made and that nothing else shares yet.
    static char* units(KString& s) { return s.m_buffer->units(); }

    // Writes src at unit index `at` of dst; narrow destinations take the low byte.
    static void write(char* dst, bool dstUtf16, int at, const KStringUnits& src)
    {
        // An empty source returns before its data pointer is used, so units without data, such as
        // cStringUnits gives for a null pointer, are accepted.
        if (src.length <= 0)
            return;
        // The cast comes before the addition, so `at` counts 16-bit units: index 3 lands on byte 6
        // of the buffer.
        if (dstUtf16) {
            auto* out = reinterpret_cast<uint16_t*>(dst) + at;
            if (src.utf16) {
                std::memcpy(out, src.data, static_cast<size_t>(src.length) * 2);
            } else {
                // Reading through unsigned char makes byte 0xE9 the unit 0x00E9; a signed char
                // would be sign-extended to 0xFFE9.
                const auto* in = static_cast<const unsigned char*>(src.data);
                for (int i = 0; i < src.length; ++i)
                    out[i] = in[i];
            }
            return;
        }
        if (!src.utf16) {
            std::memcpy(dst + at, src.data, static_cast<size_t>(src.length));
        } else {
            // Cutting a unit to its low byte loses data above 255 (0x0141 would become 0x41), so a
            // caller with wide units and a narrow destination has to check them first, as
            // append(const KStringRef&) does with isLatin1.
            const auto* in = static_cast<const uint16_t*>(src.data);
            for (int i = 0; i < src.length; ++i)
                dst[at + i] = static_cast<char>(in[i]);
        }
    }
};

namespace {

// Covers tab, line feed, vertical tab, form feed, carriage return and space. Other Unicode spaces,
// such as the no-break space 160, are not trimmed.
inline bool isTrimSpace(uint16_t u)
{
    return (u >= 9 && u <= 13) || u == 32;
}
inline bool isDigit(uint16_t u)
{
    return u >= '0' && u <= '9';
}

// The result points at one of the two arguments instead of holding the value, so both variables
// must outlive every use of the returned units. Temporaries would leave it dangling.
KStringUnits unitOf(const uint16_t& unit, const unsigned char& byte, bool utf16)
{
    return utf16 ? KStringUnits{&unit, 1, true} : KStringUnits{&byte, 1, false};
}

} // namespace

// ---------------------------------------------------------------------------
// Tests

bool KString::startsWith(KChar c) const
{
    // The emptiness test comes first so that unit 0 is read only when it exists.
    return !isEmpty() && at(0) == c;
}
bool KString::endsWith(KChar c) const
{
    return !isEmpty() && at(length() - 1) == c;
}

bool KString::startsWith(const KString& prefix) const
{
    return startsWith(prefix, CaseMode::Exact);
}
bool KString::endsWith(const KString& suffix) const
{
    return endsWith(suffix, CaseMode::Exact);
}

bool KString::startsWith(const KString& prefix, CaseMode caseMode) const
{
    const KStringUnits p = KStringUnits::of(prefix);
    // A longer prefix is ruled out here, so the slice below stays inside the string.
    if (length() < p.length)
        return false;
    return KStringUnits::equal(KStringUnits::of(*this).slice(0, p.length), p, KString::foldsFor(p, caseMode));
}

bool KString::endsWith(const KString& suffix, CaseMode caseMode) const
{
    const KStringUnits p = KStringUnits::of(suffix);
    if (length() < p.length)
        return false;
    // The compared slice starts where exactly p.length units remain: for a length of 7 and a
    // suffix of 3 it starts at 4.
    return KStringUnits::equal(
        KStringUnits::of(*this).slice(length() - p.length, p.length), p, KString::foldsFor(p, caseMode));
}

bool KString::startsWithFollowedBy(const KString& prefix, KChar next) const
{
    // The length must be strictly greater, not just equal, because the unit right after the prefix
    // is read at index prefix.length().
    return length() > prefix.length() && startsWith(prefix) && at(prefix.length()) == next;
}

bool KString::startsWithMixed(const KString& text, const KStringRef& prefix, CaseMode caseMode)
{
    const KStringUnits p = KStringUnits::of(prefix);
    if (text.length() < p.length)
        return false;
    return KStringUnits::equal(KStringUnits::of(text).slice(0, p.length), p, KString::foldsFor(p, caseMode));
}

bool KString::endsWithMixed(const KString& text, const KStringRef& suffix, CaseMode caseMode)
{
    const KStringUnits p = KStringUnits::of(suffix);
    if (text.length() < p.length)
        return false;
    return KStringUnits::equal(
        KStringUnits::of(text).slice(text.length() - p.length, p.length), p, KString::foldsFor(p, caseMode));
}

bool KString::equalsLiteral(const char* literal) const
{
    const int len = length();
    // A null literal equals an empty string and nothing else.
    if (!literal)
        return len == 0;
    // The literal is walked together with the string and never measured. Its terminator ends the
    // loop with false, so nothing past it is read, and a string with a zero unit inside cannot
    // match.
    int i = 0;
    for (; i < len; ++i) {
        // The literal's bytes count as Latin-1, so byte 0xE9 matches unit 0xE9 whether or not
        // plain char is signed.
        const auto c = static_cast<unsigned char>(literal[i]);
        if (c == 0 || at(i).ucs != c)
            return false;
    }
    // All units matched; the literal must end here too, so "ab" does not equal "abc".
    return literal[i] == 0;
}

bool KString::equalsAnyLiteral(const KString* literals, int count) const
{
    for (int i = 0; i < count; ++i)
        if (*this == literals[i])
            return true;
    return false;
}

bool KString::listContains(const std::vector<KString>& list, const KString& text)
{
    for (const KString& s : list)
        if (s == text)
            return true;
    return false;
}

bool KString::isAscii() const
{
    return isUtf16() ? KUtf::isAscii(reinterpret_cast<const uint16_t*>(constUtf16Data()), length())
                     : KUtf::isAscii(reinterpret_cast<const unsigned char*>(constData()), length());
}

bool KString::isLatin1() const
{
    // Units of an 8-bit string cannot exceed 255, so only UTF-16 content has to be scanned.
    if (!isUtf16())
        return true;
    const KChar* u = constUtf16Data();
    for (int i = 0, n = length(); i < n; ++i)
        if (u[i].ucs > 255)
            return false;
    return true;
}

bool KString::hasAsciiUpper() const
{
    return KStringUnits::of(*this).hasAsciiUpper();
}

// Gives 0 when no line break starts at the position or it lies outside the string. In "a\r\nb"
// position 1 gives 2, while position 2 taken alone gives 1, so a scanner must advance by the
// returned length or it will count the pair twice.
int KString::lineBreakLength(int position) const
{
    if (position < 0 || position >= length())
        return 0;
    const uint16_t u = at(position).ucs;
    if (u == '\n')
        return 1;
    if (u == '\r')
        return (position + 1 < length() && at(position + 1).ucs == '\n') ? 2 : 1;
    return 0;
}

int cStringIndexOf(const char* text, char c)
{
    // strchr would find the terminator when asked for a zero character, so that case is answered
    // with -1 beforehand.
    if (!text || c == 0)
        return -1;
    const char* hit = std::strchr(text, c);
    return hit ? static_cast<int>(hit - text) : -1;
}

// ---------------------------------------------------------------------------
// Search

int KString::indexOf(KChar c, int from) const
{
    return KStringUnits::findUnit(KStringUnits::of(*this), from, c.ucs);
}

int KString::lastIndexOf(KChar c, int from) const
{
    const int len = length();
    // Searching runs backwards from `from`. The value -1 means the last unit and anything past the
    // end is clamped to it; other negative values find nothing. An empty string turns into -1 here
    // and is caught by the next test.
    if (from == -1 || from >= len)
        from = len - 1;
    if (from < 0)
        return -1;
    for (int i = from; i >= 0; --i)
        if (at(i) == c)
            return i;
    return -1;
}

int KString::indexOfSlow(const KString& text, int from, CaseMode caseMode) const
{
    const KStringUnits needle = KStringUnits::of(text);
    return KStringUnits::find(KStringUnits::of(*this), from, needle, KString::foldsFor(needle, caseMode));
}

int KString::lastIndexOf(const KString& text, int from, CaseMode caseMode) const
{
    const KStringUnits needle = KStringUnits::of(text);
    // The last index at which the needle still fits: 4 for "bc" in "abcabc". A needle longer than
    // the string makes it negative.
    const int top = length() - needle.length;
    if (top < 0 || from < -1)
        return -1;
    // A start beyond `top` is pulled back, so a match that would run over the end is never tried.
    if (from == -1 || from > top)
        from = top;
    return KStringUnits::findLast(KStringUnits::of(*this), from, needle, KString::foldsFor(needle, caseMode));
}

// ---------------------------------------------------------------------------
// Slicing

KString KString::mid(int position, int count) const
{
    const int len = length();
    if (position < 0 || position >= len)
        return KString();
    // A negative count means everything up to the end. Comparing with len - position avoids the
    // sum position + count, which could overflow for a huge count.
    if (count < 0 || count > len - position)
        count = len - position;
    if (count <= 0)
        return KString();
    // The full range needs no new buffer to be filled here; trimmed relies on this path when there
    // is nothing to trim.
    if (position == 0 && count == len)
        return *this;
    KString s = makeBlank(count, isUtf16());
    // Offsets and sizes are in bytes, so both the position and the count are scaled by the unit
    // width.
    std::memcpy(s.m_buffer->units(), static_cast<const char*>(rawData()) + static_cast<size_t>(position) * width(),
        static_cast<size_t>(count) * width());
    return s;
}

KString KString::left(int count) const
{
    // A negative count gives an empty string here, unlike in mid, where it means the whole rest.
    // It therefore must not be passed on.
    if (count <= 0)
        return KString();
    if (count >= length())
        return *this;
    return mid(0, count);
}

KString KString::right(int count) const
{
    if (count <= 0)
        return KString();
    // Asking for at least the full length gives the string itself, which also keeps length() -
    // count below from turning negative.
    if (count >= length())
        return *this;
    return mid(length() - count, count);
}

// ---------------------------------------------------------------------------
// Editing in place

void KString::appendUnits(const void* units, int count, bool utf16)
{
    if (count <= 0)
        return;
    // When the string may not grow by this much it is emptied, not left with a truncated tail. The
    // other appending and inserting methods follow the same rule.
    if (growthRefused(count)) {
        clear();
        return;
    }
    // This test has to come before widen as well as before reserveExtra, since either can replace
    // the buffer that the source points into.
    if (aliases(units)) {
        // The source lives in our own buffer, which growing may move.
        KString copy = utf16 ? fromUtf16(static_cast<const char16_t*>(units), count)
                             : KString(static_cast<const char*>(units), count);
        appendUnits(copy.rawData(), count, utf16);
        return;
    }
    // A wide source makes the whole string wide first. After this step a narrow destination
    // implies a narrow source, so the write below never cuts units.
    if (utf16 && !isUtf16())
        widen(count);
    const int len = length();
    // Room is made and the buffer made private before the pointer is fetched, because both steps
    // can change where the units live. The length is set last, once the new units are in place.
    reserveExtra(count);
    detach();
    char* out = const_cast<char*>(static_cast<const char*>(rawData()));
    KStringBuilder::write(out, isUtf16(), len, KStringUnits{units, count, utf16});
    setLength(len + count);
}

KString& KString::appendSlow(char c)
{
    if (growthRefused(1)) {
        clear();
        return *this;
    }
    const int len = length();
    reserveExtra(1);
    detach();
    char* out = const_cast<char*>(static_cast<const char*>(rawData()));
    // In a wide string the byte goes through unsigned char so that values above 127 stay in the
    // range 128 to 255.
    if (isUtf16())
        reinterpret_cast<uint16_t*>(out)[len] = static_cast<unsigned char>(c);
    else
        out[len] = c;
    setLength(len + 1);
    return *this;
}

KString& KString::append(KChar c)
{
    // A unit below 256 fits a narrow string, so only a larger one forces the switch to UTF-16.
    if (c.ucs < 256 && !isUtf16())
        return append(static_cast<char>(c.ucs));
    if (growthRefused(1)) {
        clear();
        return *this;
    }
    if (!isUtf16())
        widen(1);
    const int len = length();
    reserveExtra(1);
    detach();
    reinterpret_cast<uint16_t*>(const_cast<void*>(rawData()))[len] = c.ucs;
    setLength(len + 1);
    return *this;
}

KString& KString::append(const char* bytes, int count)
{
    // A negative count means zero-terminated text. The measured size is checked for growth as a
    // 64-bit value before it is cut to int, so an oversized text empties the string and never
    // passes a wrapped count on.
    if (bytes && count < 0) {
        const size_t n = std::strlen(bytes);
        if (growthRefused(static_cast<int64_t>(n))) {
            clear();
            return *this;
        }
        count = static_cast<int>(n);
    }
    // A null pointer appends nothing. With an explicit count, zero bytes inside the text are
    // appended like any others.
    if (bytes)
        appendUnits(bytes, count, false);
    return *this;
}

KString& KString::appendSlow(const KString& text)
{
    // An empty string takes over the other one as a whole, including its width.
    if (isEmpty()) {
        *this = text;
        return *this;
    }
    const int count = text.length();
    if (growthRefused(count)) {
        clear();
        return *this;
    }
    if (count > 0 && text.isUtf16() == isUtf16() && !aliases(text.rawData())) {
        // Same widths: grow into a fresh buffer that takes both parts in one
        // step, or make private, then copy.
        const int len = length();
        // growCopying is tried only when the present buffer lacks room. A true result means the
        // append is already complete, length included; a false one falls through to the ordinary
        // steps.
        if (!hasRoomInPlace(static_cast<uint32_t>(count)) && growCopying(text.rawData(), count))
            return *this;
        reserveExtra(count);
        detach();
        // The width flag itself serves as the shift: 0 leaves unit counts as byte counts and 1
        // doubles them. This depends on Utf16Bit having the value 1.
        const unsigned shift = m_lengthWord & Utf16Bit;
        std::memcpy(const_cast<char*>(static_cast<const char*>(rawData())) + (static_cast<size_t>(len) << shift),
            text.rawData(), static_cast<size_t>(count) << shift);
        setLength(len + count);
        return *this;
    }
    // Mixed widths and text from this string's own buffer end up here, because appendUnits widens
    // or copies first as needed.
    appendUnits(text.rawData(), count, text.isUtf16());
    return *this;
}

KString& KString::append(const KStringRef& view)
{
    if (view.isEmpty() || !view.string())
        return *this;
    // A wide view holding only ASCII is stored narrow. One with other Latin-1 units keeps its
    // width in this branch, whereas a non-empty narrow string takes them as bytes further down.
    if (isEmpty()) {
        *this = view.toNarrowIfAscii();
        return *this;
    }
    const KStringUnits units = KStringUnits::of(view);
    if (growthRefused(units.length)) {
        clear();
        return *this;
    }
    // The view looks into this string's buffer, so its text is copied out first and a view of that
    // copy is appended.
    if (aliases(units.data)) {
        KString copy = view.toString();
        return append(KStringRef(copy));
    }
    // The isLatin1 test guarantees that each unit fits a byte, so the narrowing write loses
    // nothing and the string is not widened for it.
    if (units.utf16 && !isUtf16() && view.isLatin1()) {
        // Stays 8-bit: the view's units are narrowed.
        const int len = length();
        reserveExtra(units.length);
        detach();
        KStringBuilder::write(const_cast<char*>(static_cast<const char*>(rawData())), false, len, units);
        setLength(len + units.length);
        return *this;
    }
    appendUnits(units.data, units.length, units.utf16);
    return *this;
}

KString& KString::prepend(char c)
{
    const unsigned char byte = static_cast<unsigned char>(c);
    insertLatin1(0, &byte, 1);
    return *this;
}

KString& KString::prepend(const KString& text)
{
    if (text.isEmpty())
        return *this;
    if (isEmpty()) {
        *this = text;
        return *this;
    }
    // With different widths the result is built front to back in a new string, and the append
    // inside operator+ settles the width.
    if (text.isUtf16() != isUtf16()) {
        *this = text + *this;
        return *this;
    }
    return insert(0, text);
}

// Expects 0 <= index <= length() and units outside this string's own buffer; insert checks both
// before calling. A narrow string is widened first.
void KString::insertUtf16(int index, const uint16_t* units, int count)
{
    if (growthRefused(count)) {
        clear();
        return;
    }
    if (!isUtf16())
        widen(count);
    const int len = length();
    reserveExtra(count);
    detach();
    auto* out = reinterpret_cast<uint16_t*>(const_cast<void*>(rawData()));
    // The tail moves right before the new units are written, since they would overwrite it
    // otherwise. Source and target may overlap, hence memmove: inserting 2 units at index 1 of
    // "abcd" moves 3 units from 1 to 3.
    std::memmove(out + index + count, out + index, static_cast<size_t>(len - index) * 2);
    std::memcpy(out + index, units, static_cast<size_t>(count) * 2);
    setLength(len + count);
}

// Has the same preconditions as insertUtf16 but never changes the width: in a wide string the
// bytes are widened one by one, in a narrow one they are copied directly.
void KString::insertLatin1(int index, const unsigned char* units, int count)
{
    if (growthRefused(count)) {
        clear();
        return;
    }
    const int len = length();
    reserveExtra(count);
    detach();
    char* out = const_cast<char*>(static_cast<const char*>(rawData()));
    if (isUtf16()) {
        auto* wide = reinterpret_cast<uint16_t*>(out);
        std::memmove(wide + index + count, wide + index, static_cast<size_t>(len - index) * 2);
        for (int i = 0; i < count; ++i)
            wide[index + i] = units[i];
    } else {
        std::memmove(out + index + count, out + index, static_cast<size_t>(len - index));
        std::memcpy(out + index, units, static_cast<size_t>(count));
    }
    setLength(len + count);
}

KString& KString::insert(int index, const KString& text)
{
    if (text.isEmpty())
        return *this;
    // An index before the start is clamped to 0 and one at or past the end turns into an append,
    // so insertion never fails on a bad index.
    if (index < 0)
        index = 0;
    if (index >= length())
        return *this += text;
    // Opening the gap would move or overwrite the source if both strings used the same buffer.
    // detachCopy gives the copy its own units, so the repeated call gets past this test.
    if (aliases(text.rawData()) || text.m_buffer == m_buffer) {
        KString copy = text;
        copy.detachCopy();
        return insert(index, copy);
    }
    if (text.isUtf16())
        insertUtf16(index, static_cast<const uint16_t*>(text.rawData()), text.length());
    else
        insertLatin1(index, static_cast<const unsigned char*>(text.rawData()), text.length());
    return *this;
}

KString& KString::insert(int index, KChar c)
{
    if (index < 0)
        index = 0;
    if (index >= length())
        return append(c);
    // Only a unit of 256 or more, or a string that is already wide, needs the UTF-16 path.
    if (c.ucs < 256 && !isUtf16()) {
        const unsigned char byte = static_cast<unsigned char>(c.ucs);
        insertLatin1(index, &byte, 1);
    } else {
        insertUtf16(index, &c.ucs, 1);
    }
    return *this;
}

KString& KString::remove(int position, int count)
{
    const int len = length();
    if (position < 0 || position >= len || count == 0)
        return *this;
    // A negative or too large count removes everything from the position on.
    if (count < 0 || count > len - position)
        count = len - position;
    detach();
    char* out = const_cast<char*>(static_cast<const char*>(rawData()));
    const int w = width();
    // The tail closes the gap from the right; the ranges may overlap, hence memmove. Removing 2
    // units at index 1 of "abcdef" moves 3 units from 3 to 1, and the new length 4 leaves "adef".
    std::memmove(out + static_cast<size_t>(position) * w, out + static_cast<size_t>(position + count) * w,
        static_cast<size_t>(len - position - count) * w);
    setLength(len - count);
    return *this;
}

KString& KString::removeAll(KChar c)
{
    // Searching first means that a string without the unit is not detached or written to at all.
    int i = indexOf(c);
    if (i < 0)
        return *this;
    detach();
    const int len = length();
    // `kept` is where the next surviving unit goes and never runs ahead of i, so compacting in
    // place overwrites no unread unit. For "a-b-c" both start at 1, b and c move to 1 and 2, and
    // the length becomes 3.
    int kept = i;
    if (isUtf16()) {
        auto* u = reinterpret_cast<uint16_t*>(const_cast<void*>(rawData()));
        for (; i < len; ++i)
            if (u[i] != c.ucs)
                u[kept++] = u[i];
    } else {
        char* u = const_cast<char*>(static_cast<const char*>(rawData()));
        // The comparison is made on unsigned bytes, so units from 128 to 255 are matched as well.
        for (; i < len; ++i)
            if (static_cast<unsigned char>(u[i]) != c.ucs)
                u[kept++] = u[i];
    }
    setLength(kept);
    return *this;
}

void KString::setAt(int index, KChar c)
{
    // An index outside the string is ignored, before the buffer is detached.
    if (index < 0 || index >= length())
        return;
    detach();
    if (isUtf16())
        reinterpret_cast<uint16_t*>(const_cast<void*>(rawData()))[index] = c.ucs;
    else
        const_cast<char*>(static_cast<const char*>(rawData()))[index] = static_cast<char>(c.ucs & 0xFF);
}

KString& KString::replace(KChar before, KChar after)
{
    // The search resumes after the replaced unit, so the loop also ends when `before` and `after`
    // are the same.
    for (int i = indexOf(before); i >= 0; i = indexOf(before, i + 1))
        setAt(i, after);
    return *this;
}

KString& KString::replace(const KString& before, KChar after)
{
    // A unit below 256 becomes a one-byte string, which keeps a narrow string narrow through the
    // replacement.
    const KString unit = after.ucs < 256 ? KString(1, static_cast<char>(after.ucs)) : KString(after);
    return replace(before, unit);
}

KString& KString::replace(const KString& before, const KString& after)
{
    const int n = before.length();
    // An empty search text must leave here: the loops below advance by n and would never move on.
    if (n == 0)
        return *this;
    const KStringUnits hay = KStringUnits::of(*this);
    const KStringUnits needle = KStringUnits::of(before);
    int hits = 0;
    // This pass only counts, so the result can be allocated once at its final size. Hits do not
    // overlap: "aa" is found in "aaaa" at 0 and 2.
    for (int i = KStringUnits::find(hay, 0, needle, false); i >= 0; i = KStringUnits::find(hay, i + n, needle, false))
        ++hits;
    if (hits == 0)
        return *this;
    // The size is computed in 64 bits, as many hits with a longer replacement can exceed int. A
    // length of 10 with 3 hits of 2 units replaced by 5 gives 10 + 3 * 3 = 19.
    const int64_t total = length() + static_cast<int64_t>(hits) * (after.length() - n);
    const bool utf16 = isUtf16() || after.isUtf16();
    // A total of zero means that hits covered the entire string and were replaced by nothing.
    if (total <= 0) {
        clear();
        return *this;
    }
    KString result = makeBlank(total, utf16);
    if (result.isNull()) {
        clear();
        return *this;
    }
    char* out = result.m_buffer->units();
    const KStringUnits insert = KStringUnits::of(after);
    int from = 0;
    int at = 0;
    // The second pass must find the same hits as the first, since the buffer was sized from that
    // count. It copies the stretch before each hit, then the replacement.
    for (int i = KStringUnits::find(hay, 0, needle, false); i >= 0; i = KStringUnits::find(hay, i + n, needle, false)) {
        KStringBuilder::write(out, utf16, at, hay.slice(from, i - from));
        at += i - from;
        KStringBuilder::write(out, utf16, at, insert);
        at += insert.length;
        from = i + n;
    }
    // The stretch after the last hit closes the result. Until the move below, this string is only
    // read, so `before` or `after` may be the string itself.
    KStringBuilder::write(out, utf16, at, hay.slice(from, length() - from));
    *this = std::move(result);
    return *this;
}

KString& KString::replace(int position, int count, const KString& after)
{
    const int len = length();
    // A position equal to the length is allowed and makes this an append.
    if (position < 0 || position > len)
        return *this;
    if (count < 0 || count > len - position)
        count = len - position;
    // Replacing 3 units at index 1 of "hello" with "ey" gives 5 - 3 + 2 = 4 units, "heyo".
    const int64_t total = static_cast<int64_t>(len) - count + after.length();
    if (total <= 0) {
        clear();
        return *this;
    }
    // One wide part is enough to make the result wide; write widens the narrow parts.
    const bool utf16 = isUtf16() || after.isUtf16();
    const KStringUnits self = KStringUnits::of(*this);
    KString result = makeBlank(total, utf16);
    if (result.isNull()) {
        clear();
        return *this;
    }
    char* out = result.m_buffer->units();
    KStringBuilder::write(out, utf16, 0, self.slice(0, position));
    KStringBuilder::write(out, utf16, position, KStringUnits::of(after));
    KStringBuilder::write(out, utf16, position + after.length(), self.slice(position + count, len - position - count));
    *this = std::move(result);
    return *this;
}

KString KString::replaced(KChar before, KChar after) const
{
    // The replaced overloads edit a copy through the matching replace, so both families share the
    // same rules for clamping and empty search text.
    KString s(*this);
    return s.replace(before, after);
}

KString KString::replaced(const KString& before, KChar after) const
{
    KString s(*this);
    return s.replace(before, after);
}

KString KString::replaced(const KString& before, const KString& after) const
{
    KString s(*this);
    return s.replace(before, after);
}

KString KString::replaced(int position, int count, const KString& after) const
{
    KString s(*this);
    return s.replace(position, count, after);
}

void KString::trim(TrimSides sides)
{
    *this = trimmed(sides);
}

// ---------------------------------------------------------------------------
// Copies

KString operator+(const KString& a, const KString& b)
{
    KString s(a);
    s += b;
    return s;
}

KString operator+(const char* literal, const KString& b)
{
    // A char array that is not a true literal must not be wrapped into the
    // result: with nothing to append, copy it.
    if (b.isEmpty())
        return KString(literal);
    KString s = KString::fromLiteral(literal);
    s += b;
    return s;
}

KString operator+(const KString& a, char c)
{
    KString s(a);
    s.append(c);
    return s;
}

KString operator+(char c, const KString& b)
{
    KString s(b);
    s.prepend(c);
    return s;
}

KString KString::trimmed(TrimSides sides) const
{
    const int flags = static_cast<int>(sides);
    int start = 0;
    int end = length();
    if (flags & static_cast<int>(TrimSides::Start))
        while (start < end && isTrimSpace(at(start).ucs))
            ++start;
    // The end never passes the start, so a string of blanks alone leaves an empty range, for which
    // mid gives an empty string.
    if (flags & static_cast<int>(TrimSides::End))
        while (end > start && isTrimSpace(at(end - 1).ucs))
            --end;
    return mid(start, end - start);
}

namespace {

template <bool Lower>
KString mapAsciiCase(const KString& s)
{
    // Only ASCII letters change, by the distance of 32 between the two cases ('A' is 65, 'a' is
    // 97). Accented letters keep their case.
    auto changes = [](uint16_t u) { return Lower ? (u >= 'A' && u <= 'Z') : (u >= 'a' && u <= 'z'); };
    const int len = s.length();
    int first = 0;
    // Looks for the first letter that would change. If there is none the string is returned
    // untouched, otherwise the rewriting starts at that index.
    while (first < len && !changes(s.at(first).ucs))
        ++first;
    if (first == len)
        return s;
    KString copy(s);
    if (copy.isUtf16()) {
        KChar* u = copy.utf16Data();
        for (int i = first; i < len; ++i)
            if (changes(u[i].ucs))
                u[i].ucs = static_cast<uint16_t>(Lower ? u[i].ucs + 32 : u[i].ucs - 32);
    } else {
        char* u = copy.data();
        for (int i = first; i < len; ++i)
            if (changes(static_cast<unsigned char>(u[i])))
                u[i] = static_cast<char>(Lower ? u[i] + 32 : u[i] - 32);
    }
    return copy;
}

} // namespace

KString KString::toLower() const
{
    return mapAsciiCase<true>(*this);
}
KString KString::toUpper() const
{
    return mapAsciiCase<false>(*this);
}

// Turns each 16-bit unit into one byte through `narrow` and keeps the length, so a surrogate pair
// yields two bytes. An 8-bit string is returned as it is.
template <typename Narrow>
KString KString::narrowedUtf16(Narrow narrow) const
{
    if (!isUtf16())
        return *this;
    const int len = length();
    if (len == 0)
        return KString();
    KString s = makeBlank(len, false);
    const KChar* in = constUtf16Data();
    char* out = s.m_buffer->units();
    for (int i = 0; i < len; ++i)
        out[i] = narrow(in[i].ucs);
    return s;
}

KString KString::toLatin1() const
{
    // Units above 255 all become byte 255, which cannot be told apart from a real 255 afterwards.
    return narrowedUtf16([](uint16_t u) { return static_cast<char>(u >= 255 ? 255 : u); });
}

KString KString::toLatin1Replacing() const
{
    // Units that do not fit become question marks, two of them for a surrogate pair.
    return narrowedUtf16([](uint16_t u) { return static_cast<char>(u >= 256 ? '?' : u); });
}

KString KString::toNarrowIfAscii() const
{
    // Since all units are ASCII here, the clamping in toLatin1 never takes effect. Wide text with
    // other Latin-1 units stays wide.
    if (isUtf16() && isAscii())
        return toLatin1();
    return *this;
}

KString KString::nullTerminated() const
{
    const int len = length();
    // A string that already ends in a zero unit is returned as it is, so repeated calls do not add
    // more.
    if (len > 0 && at(len - 1).ucs == 0)
        return *this;
    // The added zero counts towards the length: "ab" gives a string of 3 units, and an empty
    // string gives one zero unit.
    KString s = makeBlank(static_cast<int64_t>(len) + 1, isUtf16());
    if (s.isNull())
        return s;
    if (len)
        std::memcpy(s.m_buffer->units(), rawData(), static_cast<size_t>(len) * width());
    // The terminator is as wide as the string's units, one byte or two.
    std::memset(s.m_buffer->units() + static_cast<size_t>(len) * width(), 0, width());
    return s;
}

KString KString::fromCodePoint(uint32_t c)
{
    // Values beyond the Unicode range become the replacement character U+FFFD.
    if (c > 0x10FFFF)
        c = 0xFFFD;
    // Surrogate values are below this limit too and pass through as single units.
    if (c < 0x10000)
        return KString(KChar(static_cast<uint16_t>(c)));
    // 0xD7C0 is 0xD800 less 0x40, which takes off the 0x10000 offset during the shift. For 0x1F600
    // the halves are 0x7D + 0xD7C0 = 0xD83D and 0xDC00 | 0x200 = 0xDE00.
    const char16_t pair[2] = {static_cast<char16_t>((c >> 10) + 0xD7C0), static_cast<char16_t>(0xDC00 | (c & 0x3FF))};
    return fromUtf16(pair, 2);
}

namespace {

// The escape letter of a control or quoting unit, 0 when it has none.
char escapeLetter(unsigned u)
{
    // Vertical tab and zero have no letter here although unescaped reads \v and \0, so the
    // escaping methods write them as numbers.
    switch (u) {
    case 8:
        return 'b';
    case 9:
        return 't';
    case 10:
        return 'n';
    case 12:
        return 'f';
    case 13:
        return 'r';
    case '"':
        return '"';
    case '\\':
        return '\\';
    default:
        return 0;
    }
}

} // namespace

KString KString::escaped() const
{
    std::string out;
    const int len = length();
    out.reserve(static_cast<size_t>(len) + 8);
    char hex[16];
    for (int i = 0; i < len; ++i) {
        const unsigned u = at(i).ucs;
        // Letters are tried before the printable range, because the quote and the backslash lie
        // inside it and must still be escaped.
        if (const char letter = escapeLetter(u)) {
            out += '\\';
            out += letter;
        } else if (u >= 32 && u <= 126) {
            out += static_cast<char>(u);
        } else if ((u & 0xFC00) == 0xD800 && i + 1 < len && (at(i + 1).ucs & 0xFC00) == 0xDC00) {
            const unsigned cp = 0x10000 + ((u - 0xD800) << 10) + (at(i + 1).ucs - 0xDC00);
            std::snprintf(hex, sizeof hex, "\\u{%X}", cp);
            out += hex;
            ++i;
        } else {
            std::snprintf(hex, sizeof hex, "\\u%04X", u);
            out += hex;
        }
    }
    return fromLatin1(out);
}

KString KString::debugEscaped() const
{
    // Escaping works on bytes, and only wide text is converted to UTF-8. The output therefore
    // depends on the storage: é is \351 in an 8-bit string and \303\251 in a wide one.
    const KString bytes = isUtf16() ? toUtf8() : *this;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
    const int len = bytes.length();
    std::string out;
    out.reserve(static_cast<size_t>(len) + 8);
    char octal[8];
    for (int i = 0; i < len; ++i) {
        const unsigned b = in[i];
        if (const char letter = escapeLetter(b)) {
            out += '\\';
            out += letter;
        } else if (b >= 32 && b <= 126) {
            out += static_cast<char>(b);
        } else {
            // The octal number always has three digits, so a digit that follows in the text cannot
            // be taken as part of it.
            std::snprintf(octal, sizeof octal, "\\%03o", b);
            out += octal;
        }
    }
    return fromLatin1(out);
}

KString KString::unescaped() const
{
    if (indexOf(KChar('\\')) < 0)
        return *this;
    const int len = length();
    KString out;
    if (isUtf16())
        out.widen(len);
    else
        out.reallocate(len);
    // Reads exactly `count` hex digits and writes the value only on success. The range test comes
    // first, so a text that ends within the digits fails without being read past its end.
    auto hexRun = [this, len](int from, int count, uint32_t* value) {
        if (from + count > len)
            return false;
        uint32_t v = 0;
        for (int k = 0; k < count; ++k) {
            const int h = KChar::hexDigitValue(at(from + k).ucs);
            if (h < 0)
                return false;
            v = v * 16 + static_cast<uint32_t>(h);
        }
        *value = v;
        return true;
    };
    auto appendCodePoint = [&out](uint32_t cp) {
        if (cp < 0x10000) {
            out.append(KChar(static_cast<uint16_t>(cp)));
        } else {
            out.append(KChar(static_cast<uint16_t>((cp >> 10) + 0xD7C0)));
            out.append(KChar(static_cast<uint16_t>(0xDC00 | (cp & 0x3FF))));
        }
    };
    int i = 0;
    while (i < len) {
        const uint16_t u = at(i).ucs;
        if (u != '\\') {
            out.append(KChar(u));
            ++i;
            continue;
        }
        if (i + 1 >= len) {
            out.append('\\'); // a backslash at the very end stays
            break;
        }
        const uint16_t c = at(i + 1).ucs;
        // Steps past the backslash and its letter at once. If the digits after it turn out to be
        // malformed, only the letter is output and the rest is read as plain text: \xZZ gives xZZ.
        i += 2;
        uint32_t value = 0;
        switch (c) {
        case 'b':
            out.append(char(8));
            break;
        case 'f':
            out.append(char(12));
            break;
        case 'n':
            out.append(char(10));
            break;
        case 'r':
            out.append(char(13));
            break;
        case 't':
            out.append(char(9));
            break;
        case 'v':
            out.append(char(11));
            break;
        case '0':
            // Only the single 0 is consumed, as octal numbers are not read: \012 gives a zero unit
            // followed by "12".
            out.append(char(0));
            break;
        case 'x':
            if (hexRun(i, 2, &value)) {
                out.append(static_cast<char>(value));
                i += 2;
            } else {
                out.append('x');
            }
            break;
        case 'u':
            if (i < len && at(i).ucs == '{') {
                int digits = 0;
                // Counting goes up to seven although six is the most allowed, so that a seventh
                // digit shows up as too many. The digits begin at i + 1, after the brace.
                while (digits < 7 && i + 1 + digits < len && KChar::hexDigitValue(at(i + 1 + digits).ucs) >= 0)
                    ++digits;
                if (digits >= 1 && digits <= 6 && i + 1 + digits < len && at(i + 1 + digits).ucs == '}' &&
                    hexRun(i + 1, digits, &value) && value <= 0x10FFFF) {
                    appendCodePoint(value);
                    i += digits + 2;
                } else {
                    out.append('u');
                }
            } else if (hexRun(i, 4, &value)) {
                appendCodePoint(value);
                i += 4;
            } else {
                out.append('u');
            }
            break;
        default:
            out.append(KChar(c)); // quotes, backslash and any other character stand for themselves
            break;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Splitting and joining

std::vector<KString> KString::split(KChar separator, bool skipEmpty) const
{
    std::vector<KString> parts;
    const KStringUnits units = KStringUnits::of(*this);
    int start = 0;
    for (;;) {
        const int hit = KStringUnits::findUnit(units, start, separator.ucs);
        const int end = hit < 0 ? length() : hit;
        // An empty piece is kept unless skipEmpty is set: "a,,b" gives "a", "" and "b", or just
        // "a" and "b". Without skipEmpty, a trailing separator adds a last empty piece and an
        // empty string gives one piece.
        if (!skipEmpty || end > start)
            parts.push_back(mid(start, end - start));
        if (hit < 0)
            break;
        start = hit + 1;
    }
    return parts;
}

std::vector<KString> KString::split(const KString& separator, bool skipEmpty) const
{
    std::vector<KString> parts;
    const int n = separator.length();
    // An empty separator does not split, so the string comes back as the only part. The loop below
    // would not advance with it either.
    if (n == 0) {
        if (!skipEmpty || !isEmpty())
            parts.push_back(*this);
        return parts;
    }
    const KStringUnits units = KStringUnits::of(*this);
    const KStringUnits sep = KStringUnits::of(separator);
    int start = 0;
    for (;;) {
        const int hit = KStringUnits::find(units, start, sep, false);
        const int end = hit < 0 ? length() : hit;
        if (!skipEmpty || end > start)
            parts.push_back(mid(start, end - start));
        if (hit < 0)
            break;
        // Continues behind the whole separator, so matches do not overlap: "aaa" split at "aa"
        // gives "" and "a".
        start = hit + n;
    }
    return parts;
}

std::vector<KStringRef> KString::splitRef(KChar separator, bool skipEmpty) const
{
    // The parts are views on this string instead of copies, so it has to stay alive and unchanged
    // while they are in use.
    return KStringRef(*this).split(separator, skipEmpty);
}

namespace {

// Joins count elements; unitsAt(i) gives an element's units, single(i) the
// element as a string when it stands alone.
template <class UnitsAt, class Single>
KString joinWith(
    int size, int first, int count, const KStringUnits& sep, bool skipEmpty, UnitsAt unitsAt, Single single)
{
    if (first < 0)
        first = 0;
    // A negative or too large count means all elements from `first` on. If `first` lies past the
    // end, the count turns negative here and the result is empty.
    if (count < 0 || count > size - first)
        count = size - first;
    if (count <= 0)
        return KString();
    // One element needs no separator, so it is returned directly, even when it is empty and
    // skipEmpty is set.
    if (count == 1)
        return single(first);
    // The first pass adds up the size and settles the width, so that the result is allocated once
    // and written without growing.
    int64_t total = 0;
    int64_t parts = 0;
    bool utf16 = false;
    for (int i = first; i < first + count; ++i) {
        const KStringUnits u = unitsAt(i);
        if (skipEmpty && u.length == 0)
            continue;
        total += u.length;
        utf16 = utf16 || u.utf16;
        ++parts;
    }
    if (!skipEmpty)
        parts = count;
    if (parts > 1) {
        // Separators stand only between parts that are kept. Joining "a", "" and "b" with ", "
        // takes 2 + 2 * 2 = 6 units, or 2 + 1 * 2 = 4 with skipEmpty.
        total += (parts - 1) * sep.length;
        // A wide separator widens the result only when it is actually written.
        utf16 = utf16 || (sep.utf16 && sep.length > 0);
    }
    if (total == 0)
        return KString();
    KString result = KStringBuilder::blank(total, utf16);
    if (result.isNull())
        return result;
    char* out = KStringBuilder::units(result);
    int at = 0;
    // A flag is used because `at` is still 0 after an empty first element, yet a separator is due:
    // "" and "a" joined with "," give ",a".
    bool written = false;
    for (int i = first; i < first + count; ++i) {
        const KStringUnits u = unitsAt(i);
        // Must skip the same elements as the first pass, or the writes would no longer match the
        // allocated size.
        if (skipEmpty && u.length == 0)
            continue;
        if (written) {
            KStringBuilder::write(out, utf16, at, sep);
            at += sep.length;
        }
        KStringBuilder::write(out, utf16, at, u);
        at += u.length;
        written = true;
    }
    return result;
}

KStringUnits separatorUnits(KChar separator, const uint16_t& unit, const unsigned char& byte)
{
    // A separator below 256 is passed as a byte, so it does not by itself make the joined string
    // wide.
    return unitOf(unit, byte, separator.ucs >= 256);
}

} // namespace

KString KString::join(const std::vector<KString>& list, const KString& separator, int first, int count, bool skipEmpty)
{
    return joinWith(
        static_cast<int>(list.size()), first, count, KStringUnits::of(separator), skipEmpty,
        [&](int i) { return KStringUnits::of(list[i]); }, [&](int i) { return list[i]; });
}

KString KString::join(const std::vector<KString>& list, KChar separator, int first, int count, bool skipEmpty)
{
    // The separator units point at these two locals, which stay alive until joinWith returns.
    const uint16_t unit = separator.ucs;
    const unsigned char byte = static_cast<unsigned char>(separator.ucs);
    return joinWith(
        static_cast<int>(list.size()), first, count, separatorUnits(separator, unit, byte), skipEmpty,
        [&](int i) { return KStringUnits::of(list[i]); }, [&](int i) { return list[i]; });
}

KString KString::join(
    const std::vector<KStringRef>& list, const KString& separator, int first, int count, bool skipEmpty)
{
    // Views are read in place for the join; only an element that stands alone is turned into a
    // string.
    return joinWith(
        static_cast<int>(list.size()), first, count, KStringUnits::of(separator), skipEmpty,
        [&](int i) { return KStringUnits::of(list[i]); }, [&](int i) { return list[i].toString(); });
}

KString KString::join(const std::vector<KStringRef>& list, KChar separator, int first, int count, bool skipEmpty)
{
    const uint16_t unit = separator.ucs;
    const unsigned char byte = static_cast<unsigned char>(separator.ucs);
    return joinWith(
        static_cast<int>(list.size()), first, count, separatorUnits(separator, unit, byte), skipEmpty,
        [&](int i) { return KStringUnits::of(list[i]); }, [&](int i) { return list[i].toString(); });
}

namespace {

KStringUnits cStringUnits(const char* s)
{
    // A null pointer counts as an empty element, which skipEmpty drops.
    return s ? KStringUnits{s, static_cast<int>(std::strlen(s)), false} : KStringUnits{};
}

} // namespace

KString KString::join(
    const std::vector<const char*>& list, const KString& separator, int first, int count, bool skipEmpty)
{
    // Each element is measured again in the second pass, so the character arrays must not change
    // during the call.
    return joinWith(
        static_cast<int>(list.size()), first, count, KStringUnits::of(separator), skipEmpty,
        [&](int i) { return cStringUnits(list[i]); }, [&](int i) { return KString(list[i]); });
}

KString KString::join(const std::vector<const char*>& list, KChar separator, int first, int count, bool skipEmpty)
{
    const uint16_t unit = separator.ucs;
    const unsigned char byte = static_cast<unsigned char>(separator.ucs);
    return joinWith(
        static_cast<int>(list.size()), first, count, separatorUnits(separator, unit, byte), skipEmpty,
        [&](int i) { return cStringUnits(list[i]); }, [&](int i) { return KString(list[i]); });
}

// ---------------------------------------------------------------------------
// Text utilities

KString KString::arg(const KString& text) const
{
    // Replaces one placeholder per call, the one with the lowest number, so chained calls fill
    // them in numeric order: "{2} of {1}" with "9" and then "3" gives "3 of 9".
    const int len = length();
    int best = -1;
    int bestEnd = 0;
    int bestDigitsStart = 0; // first digit after leading zeros
    for (int i = 0; i < len; ++i) {
        if (at(i).ucs != '{')
            continue;
        int j = i + 1;
        while (j < len && isDigit(at(j).ucs))
            ++j;
        // Braces without digits, with other content or without a closing brace are plain text. The
        // scan then goes on at the next unit.
        if (j == i + 1 || j >= len || at(j).ucs != '}')
            continue;
        int significant = i + 1;
        // Leading zeros are skipped but the last digit always stays, so {007} counts as 7 and {0}
        // keeps its zero.
        while (significant < j - 1 && at(significant).ucs == '0')
            ++significant;
        bool smaller = best < 0;
        if (!smaller) {
            // Numbers are compared as text, first by digit count and then digit by digit, so a
            // placeholder of any length cannot overflow: {2} wins over {10} with one digit against
            // two. Equal numbers leave `smaller` false, which keeps the leftmost one.
            const int a = j - significant;
            const int b = bestEnd - bestDigitsStart;
            if (a != b) {
                smaller = a < b;
            } else {
                for (int k = 0; k < a; ++k) {
                    const uint16_t x = at(significant + k).ucs;
                    const uint16_t y = at(bestDigitsStart + k).ucs;
                    if (x != y) {
                        smaller = x < y;
                        break;
                    }
                }
            }
        }
        if (smaller) {
            best = i;
            bestEnd = j;
            bestDigitsStart = significant;
        }
        // Moves to the closing brace; the loop's increment then steps past it.
        i = j;
    }
    if (best < 0)
        return *this;
    // The range runs from the opening to the closing brace, hence the + 1.
    return replaced(best, bestEnd - best + 1, text);
}

bool KString::naturalLess(const KString& a, const KString& b)
{
    const int na = a.length();
    const int nb = b.length();
    int i = 0;
    int j = 0;
    // Each round compares one run of digits or of non-digits from both strings. The runs before i
    // and j were equal, so the first difference decides.
    while (i < na && j < nb) {
        const bool da = isDigit(a.at(i).ucs);
        const bool db = isDigit(b.at(j).ucs);
        int ie = i;
        while (ie < na && isDigit(a.at(ie).ucs) == da)
            ++ie;
        int je = j;
        while (je < nb && isDigit(b.at(je).ucs) == db)
            ++je;
        if (da != db)
            return da; // a digit run sorts before any other run
        const int la = ie - i;
        const int lb = je - j;
        // Without decoding the numbers, the run with more digits is the larger, which puts "file2"
        // before "file10". Leading zeros count as digits, so 10 comes before 002.
        if (da && la != lb)
            return la < lb;
        const int common = la < lb ? la : lb;
        for (int k = 0; k < common; ++k) {
            const uint16_t x = a.at(i + k).ucs;
            const uint16_t y = b.at(j + k).ucs;
            if (x != y)
                return x < y;
        }
        // Only text runs can still differ in length here; the one that is a prefix of the other
        // sorts first.
        if (la != lb)
            return la < lb;
        i = ie;
        j = je;
    }
    // At least one string is used up, so the one with nothing left sorts first. Equal strings
    // compare 0 < 0 and give false, as a sort predicate requires.
    return na - i < nb - j;
}

int KString::editDistance(const KString& a, const KString& b)
{
    const int n = a.length();
    const int m = b.length();
    // One row replaces the full table: after round i, row[j] is the number of edits between the
    // first i units of a and the first j of b. It starts as the cost of inserting j units.
    std::vector<int> row(static_cast<size_t>(m) + 1);
    for (int j = 0; j <= m; ++j)
        row[j] = j;
    for (int i = 1; i <= n; ++i) {
        // `diagonal` keeps the previous round's value for j - 1, which the row has already
        // overwritten when it is needed.
        int diagonal = row[0];
        row[0] = i;
        const uint16_t u = a.at(i - 1).ucs;
        for (int j = 1; j <= m; ++j) {
            const int above = row[j];
            // The new value is the cheapest of a deletion (above + 1), an insertion (left + 1) and
            // a substitution, which is free for equal units. For "ab" and "b", row[1] is 1 after
            // both rounds, so the distance is 1. A surrogate pair counts as two units.
            const int substitute = diagonal + (u == b.at(j - 1).ucs ? 0 : 1);
            int best = above + 1 < row[j - 1] + 1 ? above + 1 : row[j - 1] + 1;
            if (substitute < best)
                best = substitute;
            row[j] = best;
            diagonal = above;
        }
    }
    return row[m];
}

KString makeUniqueNameImpl(const KString& name, bool (*isFree)(void* state, const KString& candidate), void* state)
{
    // `state` is passed through to the callback untouched. A name that is already free is returned
    // unchanged.
    if (isFree(state, name))
        return name;
    KString base = name;
    KString suffix;
    const int len = name.length();
    // An ending such as "@2x" is set aside and put back after the number, so a taken "icon@2x" is
    // first tried as "icon2@2x".
    if (len >= 3 && name.at(len - 3).ucs == '@' && isDigit(name.at(len - 2).ucs) && name.at(len - 1).ucs == 'x') {
        suffix = name.mid(len - 3);
        base = name.left(len - 3);
    }
    int digits = 0;
    // At most six trailing digits are read as the number, which keeps it below a million; digits
    // before those stay in the base.
    while (digits < 6 && digits < base.length() && isDigit(base.at(base.length() - 1 - digits).ucs))
        ++digits;
    long long number = 2;
    if (digits > 0) {
        long long value = 0;
        for (int k = base.length() - digits; k < base.length(); ++k)
            value = value * 10 + (base.at(k).ucs - '0');
        // Counting starts at the name's own number, or at 2 if that is lower. Leading zeros are
        // lost, so a taken "img007" leads to "img7" and then "img8".
        number = value < 2 ? 2 : value;
        base = base.left(base.length() - digits);
    }
    char text[24];
    // The loop ends only when the callback accepts a candidate, so the callback has to report some
    // number as free.
    for (;; ++number) {
        std::snprintf(text, sizeof text, "%lld", number);
        KString candidate = base;
        // The count of -1 makes append measure the zero-terminated text.
        candidate.append(text, -1);
        candidate += suffix;
        if (isFree(state, candidate))
            return candidate;
    }
}
