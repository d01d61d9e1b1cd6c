/*
 * Compares and searches runs of code units where each side may be 8-bit or UTF-16, exactly or with
 * ASCII case folded. The of() functions borrow a pointer, length and width, so the string has to
 * outlive the result. equal(), find() and findLast() look at the two widths, cast the data to
 * match and hand it to a template for that pair. Exact equal() and find() calls on equal widths
 * take faster paths instead, built on memcmp, memchr or SSE2.
 */
#include "core/string/string_units.h"

#include "core/string/kstring.h"
#include "core/string/kstring_ref.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Units are compared as numbers, so an 8-bit 0xE9 equals a UTF-16 0x00E9 without any conversion.
// Zero units count as equal, which findTyped relies on for a one-unit needle.
template <class A, class B>
bool equalTyped(const A* a, const B* b, int n, bool fold)
{
    if (fold) {
        for (int i = 0; i < n; ++i)
            if (KStringUnits::fold(a[i]) != KStringUnits::fold(b[i]))
                return false;
        return true;
    }
    for (int i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// Needs n >= 1, since needle[0] is read before the loop; find() answers empty needles itself.
template <class A, class B>
int findTyped(const A* hay, int hayLength, int from, const B* needle, int n, bool fold)
{
    // The last start that leaves room for the needle: 10 units and a needle of 3 give 7.
    const int last = hayLength - n;
    if (fold) {
        const uint16_t first = KStringUnits::fold(needle[0]);
        for (int i = from; i <= last; ++i)
            if (KStringUnits::fold(hay[i]) == first && equalTyped(hay + i + 1, needle + 1, n - 1, true))
                return i;
        return -1;
    }
    const uint16_t first = needle[0];
    for (int i = from; i <= last; ++i)
        if (hay[i] == first && equalTyped(hay + i + 1, needle + 1, n - 1, false))
            return i;
    return -1;
}

template <class A, class B>
int findLastTyped(const A* hay, int from, const B* needle, int n, bool fold)
{
    // An empty needle matches at once, so the answer is then from itself.
    for (int i = from; i >= 0; --i)
        if (equalTyped(hay + i, needle, n, fold))
            return i;
    return -1;
}

// First index in [from, end) holding unit, -1 when none; eight units at a time.
int findUnit16(const uint16_t* p, int from, int end, uint16_t unit)
{
    int i = from;
#ifdef __SSE2__
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(unit));
    for (; i + 8 <= end; i += 8) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // The byte mask has two bits for each unit: a first match in lane 3 sets bits 6 and 7, and
        // 6 >> 1 gives back 3.
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(block, wanted));
        if (mask)
            return i + (__builtin_ctz(static_cast<unsigned>(mask)) >> 1);
    }
#endif
    for (; i < end; ++i)
        if (p[i] == unit)
            return i;
    return -1;
}

int findWide(const uint16_t* hay, int hayLength, int from, const uint16_t* needle, int n)
{
    const uint16_t first = needle[0];
    // One past the last possible start, so the n - 1 units compared after a hit stay inside hay.
    const int end = hayLength - n + 1;
    for (int i = from; i < end; ++i) {
        // Jumps to the next candidate; after a failed memcmp the loop goes on one unit behind it.
        i = findUnit16(hay, i, end, first);
        if (i < 0)
            return -1;
        if (std::memcmp(hay + i + 1, needle + 1, static_cast<size_t>(n - 1) * 2) == 0)
            return i;
    }
    return -1;
}

using U8 = unsigned char;
using U16 = uint16_t;

} // namespace

KStringUnits KStringUnits::of(const KString& s)
{
    return {s.constData(), s.length(), s.isUtf16()};
}

KStringUnits KStringUnits::of(const KStringRef& view)
{
    // A view with no string becomes an empty run with null data.
    if (!view.string())
        return {};
    if (view.isUtf16())
        return {view.utf16Data(), view.length(), true};
    return {view.latin1Data(), view.length(), false};
}

KStringUnits KStringUnits::slice(int position, int count) const
{
    // Nothing is checked here: position and count must lie within the run. Position counts units,
    // and it is widened before the doubling so that the product is not computed in int.
    return {static_cast<const char*>(data) + static_cast<ptrdiff_t>(position) * (utf16 ? 2 : 1), count, utf16};
}

bool KStringUnits::hasAsciiUpper() const
{
    for (int i = 0; i < length; ++i) {
        const uint16_t u = at(i);
        if (u >= 'A' && u <= 'Z')
            return true;
    }
    return false;
}

bool KStringUnits::equal(const KStringUnits& a, const KStringUnits& b, bool fold)
{
    if (a.length != b.length)
        return false;
    const int n = a.length;
    // Leaves before memcmp, as an empty run may carry a null pointer.
    if (n == 0)
        return true;
    if (!fold && a.utf16 == b.utf16)
        return a.data == b.data || std::memcmp(a.data, b.data, static_cast<size_t>(n) * (a.utf16 ? 2 : 1)) == 0;
    // What remains is folded or of mixed width, where a comparison of raw bytes would give wrong
    // answers.
    if (a.utf16) {
        if (b.utf16)
            return equalTyped(static_cast<const U16*>(a.data), static_cast<const U16*>(b.data), n, fold);
        return equalTyped(static_cast<const U16*>(a.data), static_cast<const U8*>(b.data), n, fold);
    }
    if (b.utf16)
        return equalTyped(static_cast<const U8*>(a.data), static_cast<const U16*>(b.data), n, fold);
    return equalTyped(static_cast<const U8*>(a.data), static_cast<const U8*>(b.data), n, fold);
}

int KStringUnits::find(const KStringUnits& hay, int from, const KStringUnits& needle, bool fold)
{
    if (from < 0)
        from = 0;
    const int n = needle.length;
    if (n == 0)
        return from <= hay.length ? from : -1;
    // Also rejects a needle longer than hay, as the difference is then negative and from is at
    // least 0. The searches below can therefore count on n >= 1 and a start that fits, as
    // findBytes() demands.
    if (from > hay.length - n)
        return -1;
    if (!fold && !hay.utf16 && !needle.utf16)
        return KStringUnits::findBytes(
            static_cast<const U8*>(hay.data), hay.length, from, static_cast<const U8*>(needle.data), n);
    if (!fold && hay.utf16 && needle.utf16)
        return findWide(static_cast<const U16*>(hay.data), hay.length, from, static_cast<const U16*>(needle.data), n);
    if (hay.utf16) {
        if (needle.utf16)
            return findTyped(
                static_cast<const U16*>(hay.data), hay.length, from, static_cast<const U16*>(needle.data), n, fold);
        return findTyped(
            static_cast<const U16*>(hay.data), hay.length, from, static_cast<const U8*>(needle.data), n, fold);
    }
    if (needle.utf16)
        return findTyped(
            static_cast<const U8*>(hay.data), hay.length, from, static_cast<const U16*>(needle.data), n, fold);
    return findTyped(static_cast<const U8*>(hay.data), hay.length, from, static_cast<const U8*>(needle.data), n, fold);
}

int KStringUnits::findLast(const KStringUnits& hay, int from, const KStringUnits& needle, bool fold)
{
    const int n = needle.length;
    if (n > hay.length || from < 0)
        return -1;
    // A start too near the end moves back to the last one that fits: length 5, needle 2 and from 9
    // give 3.
    if (from > hay.length - n)
        from = hay.length - n;
    if (hay.utf16) {
        if (needle.utf16)
            return findLastTyped(
                static_cast<const U16*>(hay.data), from, static_cast<const U16*>(needle.data), n, fold);
        return findLastTyped(static_cast<const U16*>(hay.data), from, static_cast<const U8*>(needle.data), n, fold);
    }
    if (needle.utf16)
        return findLastTyped(static_cast<const U8*>(hay.data), from, static_cast<const U16*>(needle.data), n, fold);
    return findLastTyped(static_cast<const U8*>(hay.data), from, static_cast<const U8*>(needle.data), n, fold);
}

int KStringUnits::findUnit(const KStringUnits& hay, int from, uint16_t unit)
{
    if (from < 0)
        from = 0;
    if (from >= hay.length)
        return -1;
    if (!hay.utf16) {
        // memchr looks at the low byte only, so without this test 0x141 would be found as 'A'
        // (0x41).
        if (unit > 255)
            return -1;
        const auto* p = static_cast<const U8*>(hay.data);
        const void* hit = std::memchr(p + from, unit, static_cast<size_t>(hay.length - from));
        return hit ? static_cast<int>(static_cast<const U8*>(hit) - p) : -1;
    }
    return findUnit16(static_cast<const U16*>(hay.data), from, hay.length, unit);
}
