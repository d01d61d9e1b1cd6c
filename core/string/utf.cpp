/*
 * Converts text between UTF-8, Latin 1 and UTF-16, and compares and hashes runs of units of either
 * width. Decoding turns malformed sequences into U+FFFD; encoding drops lone surrogates and writes
 * '?' for noncharacters. The encoders do not check the room in the output, so the caller provides
 * it beforehand, and the length functions count the bytes by the same rules. A change to how a
 * unit is encoded therefore has to be made in both the counting and the writing code.
 */
#include "core/string/utf.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr uint16_t kReplacement = 0xFFFD;

inline bool isNonCharacter(uint32_t v)
{
    // The mask drops bit 0 and everything above bit 15, so one test finds the last two code points
    // of each plane: 0x1FFFE and 0x1FFFF both give 0xFFFE.
    return (v & 0xFFFE) == 0xFFFE || (v >= 0xFDD0 && v <= 0xFDDF);
}

inline bool asciiWord(const unsigned char* p)
{
    // memcpy allows any alignment of p. Each byte is tested by its own top bit, so byte order does
    // not matter.
    uint64_t w;
    std::memcpy(&w, p, 8);
    return (w & 0x8080808080808080ull) == 0;
}

// Writes one code point as UTF-8; returns the new end.
inline unsigned char* putUtf8(unsigned char* o, uint32_t cp)
{
    // Nothing here checks for surrogates or noncharacters; encodeUtf16 has dealt with them before
    // it calls.
    if (cp < 0x80) {
        *o++ = static_cast<unsigned char>(cp);
    } else if (cp < 0x800) {
        *o++ = static_cast<unsigned char>(0xC0 | (cp >> 6));
        *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *o++ = static_cast<unsigned char>(0xE0 | (cp >> 12));
        *o++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    } else {
        *o++ = static_cast<unsigned char>(0xF0 | (cp >> 18));
        *o++ = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
        *o++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    }
    return o;
}

template <class Unit>
uint32_t hashOf(const Unit* u, int n)
{
    // Long runs are hashed by length alone, which bounds the cost but makes all such runs of one
    // length collide.
    if (n >= 16384)
        return static_cast<uint32_t>(n);
    uint32_t h = 0;
    // Stays true while the run reads as a decimal number that fits 32 bits, which has ten digits
    // at most.
    bool index = n >= 1 && n <= 10;
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
        const uint32_t unit = u[i];
        h += unit;
        h *= 1025;
        h ^= h >> 6;
        if (index) {
            // The shifted term is 0 for '0' to '5' and 1 for '6' to '9', so value * 10 plus the
            // digit cannot overflow: 429496729 may be followed by '5' (4294967295) but not by '6'.
            // A lone "0" passes, "01" does not.
            if (unit < '0' || unit > '9' || (i == 1 && u[0] == '0') || value > 429496729u - ((unit - 46) >> 3)) {
                index = false;
            } else {
                value = value * 10 + (unit - '0');
            }
        }
    }
    if (index)
        return ((static_cast<uint32_t>(n) << 24) | value) & 0x3FFFFFFFu;
    h *= 9;
    h ^= h >> 11;
    const uint32_t f = h * 0x8001u;
    // The empty run arrives here with 0 and so hashes to 27.
    return f == 0 ? 27u : (f & 0x3FFFFFFFu);
}

template <class A, class B>
int compareTyped(const A* a, int na, const B* b, int nb)
{
    const int n = na < nb ? na : nb;
    for (int i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    // No unit differs in the common part, so the shorter run sorts first: "ab" before "abc".
    return na < nb ? -1 : (na > nb ? 1 : 0);
}

} // namespace

// Room for n units in out is enough, since no sequence yields more units than it has bytes.
// Returns the number of units written.
int KUtf::decodeUtf8(const unsigned char* in, int n, uint16_t* out)
{
    int i = 0;
    // A mark with nothing after it is not skipped here; the tests for 0xFEFF below drop it.
    if (n > 3 && in[0] == 0xEF && in[1] == 0xBB && in[2] == 0xBF)
        i = 3;
    uint16_t* o = out;
    while (i < n) {
        unsigned lead = in[i];
        if (lead < 0x80) {
            // ASCII: eight bytes at a time while they last, then byte by byte.
            while (i + 8 <= n && asciiWord(in + i)) {
                for (int k = 0; k < 8; ++k)
                    o[k] = in[i + k];
                o += 8;
                i += 8;
            }
            while (i < n && in[i] < 0x80)
                *o++ = in[i++];
            continue;
        }
        // Common well-formed two- and three-byte sequences.
        if (lead >= 0xC2 && lead <= 0xDF && i + 1 < n && (in[i + 1] & 0xC0) == 0x80) {
            *o++ = static_cast<uint16_t>(((lead & 0x1F) << 6) | (in[i + 1] & 0x3F));
            i += 2;
            continue;
        }
        if ((lead & 0xF0) == 0xE0 && i + 2 < n && (in[i + 1] & 0xC0) == 0x80 && (in[i + 2] & 0xC0) == 0x80) {
            const uint32_t v = ((lead & 0x0F) << 12) | ((in[i + 1] & 0x3F) << 6) | (in[i + 2] & 0x3F);
            // Overlong forms, surrogates and noncharacters are not taken here but fall through to
            // the general path, which replaces them.
            if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF) && (v < 0xFDD0 || (v > 0xFDDF && v < 0xFFFE))) {
                i += 3;
                if (v == 0xFEFF && o == out)
                    continue; // a leading byte-order mark never reaches the text
                *o++ = static_cast<uint16_t>(v);
                continue;
            }
        }
        // The general path takes four-byte leads and whatever the shortcuts refused. minimum is
        // the smallest value that needs this length: C0 80 decodes to 0, below 0x80, and so
        // becomes U+FFFD.
        int need;
        uint32_t v;
        uint32_t minimum;
        if (lead >= 0xC0 && lead <= 0xDF) {
            need = 1, v = lead & 0x1F, minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2, v = lead & 0x0F, minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF7) {
            need = 3, v = lead & 0x07, minimum = 0x10000;
        } else {
            *o++ = kReplacement;
            ++i;
            continue;
        }
        bool broken = false;
        for (int k = 1; k <= need; ++k) {
            if (i + k >= n)
                return static_cast<int>(o - out); // cut off by the end: nothing
            const unsigned c = in[i + k];
            if ((c & 0xC0) != 0x80) {
                broken = true;
                break;
            }
            v = (v << 6) | (c & 0x3F);
        }
        if (broken) {
            // Judge every byte after the lead again.
            *o++ = kReplacement;
            // Only the lead is consumed: E2 41 42 gives U+FFFD, then 'A' and 'B'.
            ++i;
            continue;
        }
        // From here the whole sequence is consumed, so a complete but forbidden one such as ED A0
        // 80 gives a single U+FFFD. A value above 0xFFFF becomes a pair: 0x1F600 >> 10 is 0x7D,
        // plus 0xD7C0 gives 0xD83D, and the low ten bits 0x200 give 0xDE00.
        i += need + 1;
        if (isNonCharacter(v)) {
            *o++ = kReplacement;
        } else if (v >= 0x10000 && v <= 0x10FFFF) {
            *o++ = static_cast<uint16_t>((v >> 10) + 0xD7C0);
            *o++ = static_cast<uint16_t>(0xDC00 | (v & 0x3FF));
        } else if (v < 0x10000 && (v < 0xD800 || v > 0xDFFF) && v >= minimum) {
            if (v == 0xFEFF && o == out)
                continue;
            *o++ = static_cast<uint16_t>(v);
        } else {
            *o++ = kReplacement;
        }
    }
    return static_cast<int>(o - out);
}

int64_t KUtf::utf8LengthOfLatin1(const unsigned char* in, int n)
{
    // A byte from 0x80 up takes two bytes in UTF-8, and its top bit shifted down is the extra one.
    // The sum is 64-bit because it can reach twice n.
    int64_t bytes = n;
    for (int i = 0; i < n; ++i)
        bytes += in[i] >> 7;
    return bytes;
}

namespace {

// Bytes of the unit (or pair) at i; advances i.
inline int utf8BytesAt(const uint16_t* in, int n, int& i)
{
    // Each branch has to agree with encodeUtf16: 0 for a lone surrogate, which is dropped, and 1
    // for a noncharacter, which becomes '?'.
    const uint32_t u = in[i];
    if (u < 0x800) {
        ++i;
        return u < 0x80 ? 1 : 2;
    }
    if (u < 0xD800 || (u >= 0xE000 && u < 0xFDD0)) {
        ++i;
        return 3;
    }
    if ((u & 0xFC00) == 0xD800) {
        if (i + 1 < n && (in[i + 1] & 0xFC00) == 0xDC00) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            const uint32_t cp = 0x10000 + ((u - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            i += 2;
            return isNonCharacter(cp) ? 1 : 4;
        }
        ++i; // a lone high surrogate is dropped; the next unit stands alone
        return 0;
    }
    ++i;
    if ((u & 0xFC00) == 0xDC00)
        return 0;
    return isNonCharacter(u) ? 1 : 3;
}

} // namespace

int64_t KUtf::utf8LengthOfUtf16(const uint16_t* in, int n)
{
    int64_t bytes = 0;
    int i = 0;
#ifdef __SSE2__
    // Blocks of eight units without surrogates and without units from U+FDD0
    // on (where the noncharacters are) are counted at once; other blocks unit
    // by unit.
    const __m128i zero = _mm_setzero_si128();
    const __m128i t80 = _mm_set1_epi16(0x80);
    const __m128i t800 = _mm_set1_epi16(0x800);
    const __m128i tD800 = _mm_set1_epi16(static_cast<short>(0xD800));
    const __m128i tE000 = _mm_set1_epi16(static_cast<short>(0xE000));
    const __m128i tFDD0 = _mm_set1_epi16(static_cast<short>(0xFDD0));
    // All ones in the lanes where u >= t (unsigned).
    auto atLeast = [zero](__m128i u, __m128i t) { return _mm_cmpeq_epi16(_mm_subs_epu16(t, u), zero); };
    while (i + 8 <= n) {
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        // andnot inverts its first operand, so this marks units from 0xD800 up that are not also
        // from 0xE000 up.
        const __m128i surrogate = _mm_andnot_si128(atLeast(u, tE000), atLeast(u, tD800));
        const __m128i special = _mm_or_si128(surrogate, atLeast(u, tFDD0));
        if (_mm_movemask_epi8(special)) {
            const int stop = i + 8;
            // A pair that straddles the end of the block leaves i at stop + 1, which the unaligned
            // load of the next round allows.
            while (i < stop)
                bytes += utf8BytesAt(in, n, i);
            continue;
        }
        // Each lane of a mask is -1 where the unit needs one more byte.
        __m128i extra = _mm_add_epi16(atLeast(u, t80), atLeast(u, t800));
        // Three shifts and adds gather the sum of all eight lanes in the lowest one. The sum is
        // zero or negative, so subtracting it adds the extra bytes: eight units of U+00E9 sum to
        // -8 and count as 16.
        extra = _mm_add_epi16(extra, _mm_srli_si128(extra, 8));
        extra = _mm_add_epi16(extra, _mm_srli_si128(extra, 4));
        extra = _mm_add_epi16(extra, _mm_srli_si128(extra, 2));
        bytes += 8 - static_cast<short>(_mm_cvtsi128_si32(extra));
        i += 8;
    }
#endif
    while (i < n)
        bytes += utf8BytesAt(in, n, i);
    return bytes;
}

int KUtf::encodeLatin1ToUtf8(const unsigned char* in, int n, unsigned char* out, int* offsets)
{
    unsigned char* o = out;
    for (int i = 0; i < n; ++i) {
        // Maps each input byte to the place where its output starts; a null offsets skips this.
        if (offsets)
            offsets[i] = static_cast<int>(o - out);
        const unsigned b = in[i];
        if (b < 0x80) {
            *o++ = static_cast<unsigned char>(b);
        } else {
            *o++ = static_cast<unsigned char>(0xC0 | (b >> 6));
            *o++ = static_cast<unsigned char>(0x80 | (b & 0x3F));
        }
    }
    return static_cast<int>(o - out);
}

namespace {

#ifdef __SSE2__
// True when block & mask is all zero.
inline bool allZero(__m128i block, __m128i mask)
{
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(block, mask), _mm_setzero_si128())) == 0xFFFF;
}
#endif

template <bool Offsets>
int encodeUtf16(const uint16_t* in, int n, unsigned char* out, int* offsets)
{
    unsigned char* o = out;
    int i = 0;
    while (i < n) {
        const uint32_t u = in[i];
        // Recorded before anything is written, so a dropped surrogate gets the offset of whatever
        // follows it.
        if (Offsets)
            offsets[i] = static_cast<int>(o - out);
        if (u < 0x80) {
            *o++ = static_cast<unsigned char>(u);
            ++i;
#ifdef __SSE2__
            // Not used with offsets, because every unit then needs an entry of its own.
            if (!Offsets) {
                // An ASCII run: eight units at a time, narrowed with one pack.
                const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
                while (i + 8 <= n) {
                    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
                    if (!allZero(block, high))
                        break;
                    // Units below 0x80 pass the saturating pack unchanged. The block is packed
                    // with itself, so the low half already holds all eight, and exactly eight
                    // bytes are stored.
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(block, block));
                    o += 8;
                    i += 8;
                }
            }
#endif
            continue;
        }
        if (u < 0x800) {
            o[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
            o[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
            o += 2;
            ++i;
            continue;
        }
        if (u < 0xD800 || (u >= 0xE000 && u < 0xFDD0)) {
            o[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
            o[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
            o[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
            o += 3;
            ++i;
            continue;
        }
        uint32_t cp;
        if ((u & 0xFC00) == 0xD800) {
            if (i + 1 < n && (in[i + 1] & 0xFC00) == 0xDC00) {
                // Both halves of a pair get the offset where the output of the pair starts.
                if (Offsets)
                    offsets[i + 1] = static_cast<int>(o - out);
                cp = 0x10000 + ((u - 0xD800) << 10) + (in[i + 1] - 0xDC00);
                i += 2;
            } else {
                ++i; // only the lone high surrogate goes
                continue;
            }
        } else if ((u & 0xFC00) == 0xDC00) {
            ++i;
            continue;
        } else {
            cp = u;
            ++i;
        }
        if (isNonCharacter(cp))
            *o++ = '?';
        else
            o = putUtf8(o, cp);
    }
    return static_cast<int>(o - out);
}

} // namespace

int KUtf::encodeUtf16ToUtf8(const uint16_t* in, int n, unsigned char* out, int* offsets)
{
    return offsets ? encodeUtf16<true>(in, n, out, offsets) : encodeUtf16<false>(in, n, out, nullptr);
}

bool KUtf::isAscii(const unsigned char* in, int n)
{
    // Most texts asked about are names and paths of a few words: their
    // words are joined and tested once, the last one loaded where it ends
    // (overlapping the one before), so that no byte is tested alone.
    if (n >= 8) {
        uint64_t bits = 0;
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, in + i, 8);
            bits |= w;
            // The joined bits are tested after every eighth word, so a long text is left at the
            // end of the 64-byte stretch that holds its first non-ASCII byte.
            if ((i & 63) == 56 && (bits & 0x8080808080808080ull))
                return false;
        }
        // With n = 13 this loads bytes 5 to 12, of which 8 to 12 were not joined yet. When n is a
        // multiple of 8 it repeats the last word.
        uint64_t last;
        std::memcpy(&last, in + n - 8, 8);
        return ((bits | last) & 0x8080808080808080ull) == 0;
    }
    if (n >= 4) {
        uint32_t first, last;
        // Two loads cover 4 to 7 bytes: with n = 5 they read bytes 0 to 3 and 1 to 4.
        std::memcpy(&first, in, 4);
        std::memcpy(&last, in + n - 4, 4);
        return ((first | last) & 0x80808080u) == 0;
    }
    unsigned bits = 0;
    for (int i = 0; i < n; ++i)
        bits |= in[i];
    return bits < 0x80;
}

bool KUtf::isAscii(const uint16_t* in, int n)
{
    // A unit of 0x80 or more leaves a bit set at bit 7 or above, so one comparison at the end is
    // enough. An empty run counts as ASCII.
    uint16_t bits = 0;
    for (int i = 0; i < n; ++i)
        bits |= in[i];
    return bits < 0x80;
}

int KUtf::compareUnits(const void* a, bool aUtf16, int aLength, const void* b, bool bUtf16, int bLength)
{
    if (!aUtf16 && !bUtf16) {
        const int n = aLength < bLength ? aLength : bLength;
        if (n) {
            // memcmp compares unsigned bytes, so the order is the one compareTyped gives; only the
            // sign of its result is defined, hence the reduction to -1 or 1.
            const int c = std::memcmp(a, b, static_cast<size_t>(n));
            if (c)
                return c < 0 ? -1 : 1;
        }
        return aLength < bLength ? -1 : (aLength > bLength ? 1 : 0);
    }
    // The order is by unit, not by code point: the pair D83D DE00 sorts before U+FF5E although its
    // code point is higher.
    if (aUtf16 && bUtf16)
        return compareTyped(static_cast<const uint16_t*>(a), aLength, static_cast<const uint16_t*>(b), bLength);
    if (aUtf16)
        return compareTyped(static_cast<const uint16_t*>(a), aLength, static_cast<const unsigned char*>(b), bLength);
    return compareTyped(static_cast<const unsigned char*>(a), aLength, static_cast<const uint16_t*>(b), bLength);
}

uint32_t KUtf::hashUnits(const unsigned char* units, int n)
{
    return hashOf(units, n);
}
// Shares hashOf with the 8-bit overload, which works on unit values and not on bytes, so the same
// text hashes alike in both widths.
uint32_t KUtf::hashUnits(const uint16_t* units, int n)
{
    return hashOf(units, n);
}
