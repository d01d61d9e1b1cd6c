#include "core/json/json_document.h"
#include "core/string/kchar.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct JsonDocument::Chunk {
    Chunk* next;
    size_t size;
    size_t used;
    alignas(8) char data[1];
};

namespace {

// Bump allocator over a list of chunks, all freed with the document.
class Arena {
public:
    static constexpr size_t kSlack = 16;

    explicit Arena(size_t sizeHint) : m_nextSize(sizeHint < 4096 ? 4096 : sizeHint) { }
    ~Arena() { freeAll(m_head); }

    JsonDocument::Chunk* release()
    {
        JsonDocument::Chunk* c = m_head;
        m_head = nullptr;
        return c;
    }

    static void freeAll(JsonDocument::Chunk* c)
    {
        while (c) {
            JsonDocument::Chunk* next = c->next;
            std::free(c);
            c = next;
        }
    }

    void* alloc(size_t n)
    {
        n = (n + 7) & ~size_t(7);
        if (!m_head || m_head->size - m_head->used < n) {
            if (!grow(n)) {
                m_exhausted = true;
                return nullptr;
            }
        }
        void* p = m_head->data + m_head->used;
        m_head->used += n;
        return p;
    }

    // An allocation failed.
    bool exhausted() const { return m_exhausted; }

    // Gives back the unused tail of the most recent allocation.
    void shrinkLast(void* p, size_t allocated, size_t used)
    {
        allocated = (allocated + 7) & ~size_t(7);
        used = (used + 7) & ~size_t(7);
        if (m_head && static_cast<char*>(p) + allocated == m_head->data + m_head->used)
            m_head->used -= allocated - used;
    }

private:
    bool grow(size_t n)
    {
        size_t size = m_nextSize;
        while (size < n)
            size *= 2;
        // kSlack bytes past the end, so that a short string may be stored
        // as one 16-byte block from the start of its allocation.
        auto* c = static_cast<JsonDocument::Chunk*>(std::malloc(offsetof(JsonDocument::Chunk, data) + size + kSlack));
        if (!c)
            return false;
        c->next = m_head;
        c->size = size;
        c->used = 0;
        m_head = c;
        if (m_nextSize < (size_t(1) << 24))
            m_nextSize *= 2;
        return true;
    }

    JsonDocument::Chunk* m_head = nullptr;
    bool m_exhausted = false;
    size_t m_nextSize;
};

inline bool isIdentStart(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

inline bool isIdentChar(unsigned char c)
{
    return isIdentStart(c) || (c >= '0' && c <= '9');
}

inline int hexValue(unsigned char c)
{
    return KChar::hexDigitValue(c);
}

inline char* putUtf8(char* out, uint32_t cp)
{
    if (cp < 0x80) {
        *out++ = char(cp);
    } else if (cp < 0x800) {
        *out++ = char(0xC0 | (cp >> 6));
        *out++ = char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = char(0xE0 | (cp >> 12));
        *out++ = char(0x80 | ((cp >> 6) & 0x3F));
        *out++ = char(0x80 | (cp & 0x3F));
    } else {
        *out++ = char(0xF0 | (cp >> 18));
        *out++ = char(0x80 | ((cp >> 12) & 0x3F));
        *out++ = char(0x80 | ((cp >> 6) & 0x3F));
        *out++ = char(0x80 | (cp & 0x3F));
    }
    return out;
}

constexpr uint32_t replacementCharacter = 0xFFFD;

} // namespace

// Finds the first quote or backslash at or after p, before end, 16 bytes at
// a time (SSE2 is part of x86-64; elsewhere eight bytes at a time in a
// word). Answers end when there is none.
inline const char* findQuoteOrBackslash(const char* p, const char* end, char quote)
{
#if defined(__SSE2__)
    const __m128i quotes = _mm_set1_epi8(quote);
    const __m128i slashes = _mm_set1_epi8('\\');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned mask =
            unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quotes), _mm_cmpeq_epi8(v, slashes))));
        if (mask)
            return p + __builtin_ctz(mask);
        p += 16;
    }
#else
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    const uint64_t quotes = ones * static_cast<unsigned char>(quote), slashes = ones * uint64_t('\\');
    while (end - p >= 8) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        const uint64_t a = v ^ quotes, b = v ^ slashes;
        if (((a - ones) & ~a & highs) | ((b - ones) & ~b & highs))
            break;
        p += 8;
    }
#endif
    while (p < end && *p != quote && *p != '\\')
        ++p;
    return p;
}

// Exact powers of ten as doubles: a decimal with at most 15 digits times or
// over one of these is correctly rounded (one rounding of exact operands).
constexpr double exactPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14,
    1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

class JsonParser {
public:
    JsonParser(const char* data, size_t length, int32_t options)
        : m_p(data), m_end(data + length), m_options(options), m_arena(length + length / 2)
    {
    }
    ~JsonParser()
    {
        std::free(m_frames);
        std::free(m_elements);
        std::free(m_members);
    }

    JsonDocument* run();
    // Why run gave no document; data is the start of the text.
    KError failure(const char* data) const;

private:
    // Where a container's own node goes once it is closed.
    enum SlotKind : uint32_t {
        RootSlot,
        ElementSlot,
        MemberSlot,
    };
    struct Frame {
        uint32_t object;
        SlotKind slotKind;
        size_t slotIndex;
        size_t start; // its first entry on the temporary stack of its kind
    };

    bool skipSpace()
    {
        // Most calls find a token at once.
        if (m_p<m_end&& static_cast<unsigned char>(*m_p)> ' ' && *m_p != '/')
            return true;
        return skipSpaceSlow();
    }
    bool skipSpaceSlow();
    bool parseString(const char*& out, uint32_t& outLength)
    {
#if defined(__SSE2__)
        // Most strings are short and plain: one 16-byte block holds the
        // whole string and its closing quote, and is stored as it is.
        const char* start = m_p + 1;
        const char quote = *m_p;
        if (m_end - start >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start));
            const unsigned mask = unsigned(_mm_movemask_epi8(
                _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(quote)), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')))));
            if (mask) {
                const unsigned n = unsigned(__builtin_ctz(mask));
                if (start[n] == quote) {
                    char* buf = static_cast<char*>(m_arena.alloc(n + 1));
                    if (!buf)
                        return false;
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(buf), v);
                    buf[n] = 0;
                    out = buf;
                    outLength = n;
                    m_p = start + n + 1;
                    return true;
                }
            }
        }
#endif
        return parseStringSlow(out, outLength);
    }
    bool parseStringSlow(const char*& out, uint32_t& outLength);
    // Member names repeat: a short plain name seen lately is shared rather
    // than stored again (names are never changed in place). Reads from p,
    // which the walk keeps in a register.
    __attribute__((always_inline)) bool parseKey(const char*& p, const char*& out, uint32_t& outLength)
    {
#if defined(__SSE2__)
        const char* start = p + 1;
        const char quote = *p;
        if (m_end - start >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start));
            const unsigned mask = unsigned(_mm_movemask_epi8(
                _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(quote)), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')))));
            if (mask) {
                const unsigned n = unsigned(__builtin_ctz(mask));
                if (start[n] == quote) {
                    // The name's bytes, zero past its end, as the cache keeps them
                    // (masked in a register: going through memory would stall).
                    const __m128i keep = _mm_cmplt_epi8(
                        _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), _mm_set1_epi8(char(n)));
                    const __m128i name = _mm_and_si128(v, keep);
                    const uint64_t lo = uint64_t(_mm_cvtsi128_si64(name));
                    const uint64_t hi = uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(name, name)));
                    const uint64_t h = (lo * 0x9E3779B97F4A7C15ull) ^ (hi * 0xC2B2AE3D27D4EB4Full) ^ n;
                    KeyEntry& e = m_keys[(h >> 58) & (kKeyCacheSize - 1)];
                    if (e.name && e.length == n && e.lo == lo && e.hi == hi) {
                        out = e.name;
                        outLength = n;
                        p = start + n + 1;
                        return true;
                    }
                    char* buf = static_cast<char*>(m_arena.alloc(n + 1));
                    if (!buf)
                        return false;
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(buf), v);
                    buf[n] = 0;
                    e = {buf, n, lo, hi};
                    out = buf;
                    outLength = n;
                    p = start + n + 1;
                    return true;
                }
            }
        }
#endif
        m_p = p;
        const bool ok = parseStringSlow(out, outLength);
        p = m_p;
        return ok;
    }

    bool parseBareKey(const char*& out, uint32_t& outLength);
    bool parseNumber(JsonNode& node);
    bool parseWord(JsonNode& node);
    bool parseScalar(JsonNode& node);
    bool matchWord(const char* word, size_t n)
    {
        if (size_t(m_end - m_p) < n || std::memcmp(m_p, word, n) != 0)
            return false;
        m_p += n;
        return true;
    }

    // The temporary stacks grow by doubling; entries are plain data, moved
    // with memcpy.
    template <class T>
    bool reserveOne(T*& items, size_t size, size_t& capacity)
    {
        if (size < capacity)
            return true;
        const size_t grown = capacity ? capacity * 2 : 64;
        auto* moved = static_cast<T*>(std::realloc(static_cast<void*>(items), grown * sizeof(T)));
        if (!moved) {
            m_outOfMemory = true;
            return false;
        }
        items = moved;
        capacity = grown;
        return true;
    }
    JsonNode* newElement()
    {
        if (!reserveOne(m_elements, m_elementCount, m_elementCapacity))
            return nullptr;
        return &m_elements[m_elementCount++];
    }
    JsonMember* newMember()
    {
        if (!reserveOne(m_members, m_memberCount, m_memberCapacity))
            return nullptr;
        return &m_members[m_memberCount++];
    }
    // Copies the entries of the innermost container into the arena and
    // stores its node where it belongs; pops the frame.
    __attribute__((always_inline)) bool closeContainer(JsonNode& root);
    // Copies n collected entries into the arena (null when n is 0); false
    // when the arena is exhausted.
    template <class T>
    __attribute__((always_inline)) bool copyOut(const T* from, size_t n, T*& out);

    const char* m_p;
    const char* m_end;
    int32_t m_options;
    Arena m_arena;
    Frame* m_frames = nullptr;
    size_t m_frameCount = 0;
    size_t m_frameCapacity = 0;
    JsonNode* m_elements = nullptr;
    size_t m_elementCount = 0;
    size_t m_elementCapacity = 0;
    JsonMember* m_members = nullptr;
    size_t m_memberCount = 0;
    size_t m_memberCapacity = 0;
    struct KeyEntry {
        const char* name;
        uint32_t length;
        uint64_t lo, hi; // the name's bytes, zero-padded to 16
    };
    static constexpr size_t kKeyCacheSize = 64;
    KeyEntry m_keys[kKeyCacheSize] = {};
    bool m_tooDeep = false;
    bool m_outOfMemory = false;
};

bool JsonParser::skipSpaceSlow()
{
    while (m_p < m_end) {
        const char c = *m_p;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++m_p;
        } else if (c == '/' && (m_options & JsonDocument::Comments) && m_end - m_p >= 2) {
            if (m_p[1] == '/') {
                m_p += 2;
                while (m_p < m_end && *m_p != '\n')
                    ++m_p;
            } else if (m_p[1] == '*') {
                const char* q = m_p + 2;
                for (;;) {
                    if (m_end - q < 2)
                        return false; // unterminated comment
                    if (q[0] == '*' && q[1] == '/')
                        break;
                    ++q;
                }
                m_p = q + 2;
            } else {
                return true;
            }
        } else {
            return true;
        }
    }
    return true;
}

bool JsonParser::parseStringSlow(const char*& out, uint32_t& outLength)
{
    const char quote = *m_p++;
    // Find the closing quote, jumping from one quote or backslash to the
    // next; the decoded text is never longer than the raw text.
    const char* q = m_p;
    bool escapes = false;
    for (;;) {
        q = findQuoteOrBackslash(q, m_end, quote);
        if (q >= m_end)
            return false; // unterminated
        if (*q == quote)
            break;
        escapes = true;
        q += 2; // the backslash and the character it escapes
        if (q > m_end)
            return false;
    }
    const size_t raw = size_t(q - m_p);
    if (raw > std::numeric_limits<uint32_t>::max() - 1)
        return false;
    char* buf = static_cast<char*>(m_arena.alloc(raw + 1));
    if (!buf)
        return false;
    if (!escapes) {
        std::memcpy(buf, m_p, raw);
        buf[raw] = 0;
        out = buf;
        outLength = uint32_t(raw);
        m_p = q + 1;
        return true;
    }
    char* w = buf;
    const char* r = m_p;
    while (r < q) {
        const char* esc = static_cast<const char*>(std::memchr(r, '\\', size_t(q - r)));
        const char* stop = esc ? esc : q;
        std::memcpy(w, r, size_t(stop - r));
        w += stop - r;
        r = stop;
        if (!esc)
            break;
        ++r; // the backslash; r < q holds (the scan above saw the escaped char)
        const char e = *r++;
        switch (e) {
        case 'b':
            *w++ = '\b';
            break;
        case 'f':
            *w++ = '\f';
            break;
        case 'n':
            *w++ = '\n';
            break;
        case 'r':
            *w++ = '\r';
            break;
        case 't':
            *w++ = '\t';
            break;
        case '\n':
            break; // line continuation
        case '\r':
            if (r < q && *r == '\n')
                ++r;
            else
                *w++ = '\r';
            break;
        case 'u': {
            uint32_t cp = 0;
            if (r < q && *r == '{') {
                // \u{...}: one to six hexadecimal digits, at most U+10FFFF.
                ++r;
                int digits = 0;
                while (r < q && *r != '}') {
                    const int h = hexValue(static_cast<unsigned char>(*r));
                    if (h < 0 || ++digits > 6)
                        return false;
                    cp = cp * 16 + uint32_t(h);
                    ++r;
                }
                if (r >= q || digits == 0 || cp > 0x10FFFF)
                    return false;
                ++r;
                if (cp >= 0xD800 && cp <= 0xDFFF)
                    cp = replacementCharacter;
            } else {
                auto read4 = [&](const char* s, uint32_t& v) {
                    if (q - s < 4)
                        return false;
                    v = 0;
                    for (int i = 0; i < 4; ++i) {
                        const int h = hexValue(static_cast<unsigned char>(s[i]));
                        if (h < 0)
                            return false;
                        v = v * 16 + uint32_t(h);
                    }
                    return true;
                };
                if (!read4(r, cp))
                    return false;
                r += 4;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    uint32_t low;
                    if (q - r >= 6 && r[0] == '\\' && r[1] == 'u' && read4(r + 2, low) && low >= 0xDC00 &&
                        low <= 0xDFFF) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        r += 6;
                    } else {
                        cp = replacementCharacter; // a lone high surrogate
                    }
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    cp = replacementCharacter; // a lone low surrogate
                }
            }
            w = putUtf8(w, cp);
            break;
        }
        default:
            *w++ = e; // any other escaped character stands for itself
            break;
        }
    }
    *w = 0;
    const size_t used = size_t(w - buf);
    m_arena.shrinkLast(buf, raw + 1, used + 1);
    out = buf;
    outLength = uint32_t(used);
    m_p = q + 1;
    return true;
}

bool JsonParser::parseBareKey(const char*& out, uint32_t& outLength)
{
    const char* s = m_p;
    while (m_p < m_end && isIdentChar(static_cast<unsigned char>(*m_p)))
        ++m_p;
    const size_t n = size_t(m_p - s);
    char* buf = static_cast<char*>(m_arena.alloc(n + 1));
    if (!buf)
        return false;
    std::memcpy(buf, s, n);
    buf[n] = 0;
    out = buf;
    outLength = uint32_t(n);
    return true;
}

bool JsonParser::parseNumber(JsonNode& node)
{
    const char* s = m_p;
    bool negative = false;
    if (*s == '+' || *s == '-') {
        negative = *s == '-';
        ++s;
    }
    if (s >= m_end)
        return false;
    // Infinity and NaN, optionally signed.
    if (*s == 'I' || *s == 'N') {
        m_p = s;
        if (matchWord("Infinity", 8)) {
            node.type = JsonNode::Double;
            node.number = negative ? -INFINITY : INFINITY;
            return true;
        }
        if (matchWord("NaN", 3)) {
            node.type = JsonNode::Double;
            node.number = std::numeric_limits<double>::quiet_NaN();
            return true;
        }
        return false;
    }
    // Hexadecimal integers: up to 15 digits.
    if (*s == '0' && m_end - s >= 2 && (s[1] == 'x' || s[1] == 'X')) {
        const char* d = s + 2;
        int64_t v = 0;
        int digits = 0;
        while (d < m_end && hexValue(static_cast<unsigned char>(*d)) >= 0) {
            if (++digits > 15)
                return false;
            v = v * 16 + hexValue(static_cast<unsigned char>(*d));
            ++d;
        }
        if (digits == 0)
            return false;
        node.type = JsonNode::Integer;
        node.integer = negative ? -v : v;
        m_p = d;
        return true;
    }
    const char* digitsStart = s;
    uint64_t mantissa = 0;
    bool overflow = false;
    int intDigits = 0;
    while (s < m_end && *s >= '0' && *s <= '9') {
        const unsigned d = unsigned(*s - '0');
        if (mantissa > (std::numeric_limits<uint64_t>::max() - d) / 10)
            overflow = true;
        else
            mantissa = mantissa * 10 + d;
        ++intDigits;
        ++s;
    }
    if (intDigits > 1 && *digitsStart == '0')
        return false; // 01
    bool isDouble = false;
    int fracDigits = 0;
    // All the digits as one integer, while it stays exact in a double.
    uint64_t digits = mantissa;
    bool digitsExact = !overflow && mantissa <= (uint64_t(1) << 53);
    if (s < m_end && *s == '.') {
        ++s;
        while (s < m_end && *s >= '0' && *s <= '9') {
            if (digitsExact) {
                digits = digits * 10 + unsigned(*s - '0');
                digitsExact = digits <= (uint64_t(1) << 53);
            }
            ++fracDigits;
            ++s;
        }
        isDouble = true;
        if ((intDigits == 0 || fracDigits == 0) && !(m_options & JsonDocument::LooseDecimalPoint))
            return false;
    }
    if (intDigits == 0 && fracDigits == 0)
        return false;
    int exponent = 0;
    if (s < m_end && (*s == 'e' || *s == 'E')) {
        ++s;
        bool expNegative = false;
        if (s < m_end && (*s == '+' || *s == '-'))
            expNegative = *s++ == '-';
        int expDigits = 0;
        while (s < m_end && *s >= '0' && *s <= '9') {
            if (exponent < 100000)
                exponent = exponent * 10 + (*s - '0');
            ++expDigits;
            ++s;
        }
        if (expDigits == 0)
            return false;
        if (expNegative)
            exponent = -exponent;
        isDouble = true;
    }
    m_p = s;
    if (!isDouble && !overflow) {
        if (!negative && mantissa <= uint64_t(std::numeric_limits<int64_t>::max())) {
            node.type = JsonNode::Integer;
            node.integer = int64_t(mantissa);
            return true;
        }
        if (negative && mantissa <= uint64_t(std::numeric_limits<int64_t>::max()) + 1) {
            node.type = JsonNode::Integer;
            node.integer = int64_t(0 - mantissa);
            return true;
        }
    }
    // Doubles, and integers beyond 64 bits, correctly rounded.
    node.type = JsonNode::Double;
    if (digitsExact) {
        // Both operands exact, so the one rounding of the product or the
        // quotient is the correct one.
        const int scale = exponent - fracDigits;
        if (scale >= 0 && scale <= 22) {
            const double v = double(digits) * exactPowersOfTen[scale];
            node.number = negative ? -v : v;
            return true;
        }
        if (scale < 0 && scale >= -22) {
            const double v = double(digits) / exactPowersOfTen[-scale];
            node.number = negative ? -v : v;
            return true;
        }
    }
    double v = 0;
    // from_chars reads .5 and 5. as well.
    const char* first = digitsStart;
    const char* last = s;
    const auto res = std::from_chars(first, last, v, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // Overflow gives infinity, underflow zero.
        bool nonZero = false;
        int leading = 0; // position of the first non-zero digit relative to the point
        int pos = 0;
        for (const char* c = digitsStart; c < s && (*c != 'e' && *c != 'E'); ++c) {
            if (*c == '.')
                continue;
            if (*c != '0' && !nonZero) {
                nonZero = true;
                leading = pos < intDigits ? intDigits - pos : -(pos - intDigits);
            }
            ++pos;
        }
        v = (nonZero && leading + exponent > 0) ? INFINITY : 0.0;
    } else if (res.ec != std::errc() || res.ptr != last) {
        return false;
    }
    node.number = negative ? -v : v;
    return true;
}

bool JsonParser::parseWord(JsonNode& node)
{
    if (matchWord("true", 4)) {
        node.type = JsonNode::Boolean;
        node.boolean = 1;
    } else if (matchWord("false", 5)) {
        node.type = JsonNode::Boolean;
        node.boolean = 0;
    } else if (matchWord("null", 4)) {
        node.type = JsonNode::Null;
        node.integer = 0;
    } else if ((m_options & JsonDocument::UndefinedLiteral) && matchWord("undefined", 9)) {
        node.type = JsonNode::None;
        node.integer = 0;
    } else {
        return false;
    }
    // A word must not run on into an identifier (nullx).
    return !(m_p < m_end && isIdentChar(static_cast<unsigned char>(*m_p)));
}

bool JsonParser::parseScalar(JsonNode& node)
{
    node = JsonNode{};
    const char c = *m_p;
    if (c == '"' || c == '\'') {
        node.type = JsonNode::String;
        return parseString(node.string, node.length);
    }
    if (c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9') || c == 'I' || c == 'N')
        return parseNumber(node);
    return parseWord(node);
}

template <class T>
inline bool JsonParser::copyOut(const T* from, size_t n, T*& out)
{
    out = nullptr;
    if (!n)
        return true;
    auto* to = static_cast<T*>(m_arena.alloc(n * sizeof(T)));
    if (!to)
        return false;
    // Short runs are copied by hand: cheaper than memcpy's set-up.
    if (n <= 4) {
        for (size_t i = 0; i < n; ++i)
            to[i] = from[i];
    } else {
        std::memcpy(static_cast<void*>(to), from, n * sizeof(T));
    }
    out = to;
    return true;
}

inline bool JsonParser::closeContainer(JsonNode& root)
{
    const Frame f = m_frames[--m_frameCount];
    JsonNode node{};
    if (f.object) {
        const size_t n = m_memberCount - f.start;
        node.type = JsonNode::Object;
        node.length = uint32_t(n);
        if (!copyOut(m_members + f.start, n, node.members))
            return false;
        m_memberCount = f.start;
    } else {
        const size_t n = m_elementCount - f.start;
        node.type = JsonNode::Array;
        node.length = uint32_t(n);
        if (!copyOut(m_elements + f.start, n, node.elements))
            return false;
        m_elementCount = f.start;
    }
    switch (f.slotKind) {
    case RootSlot:
        root = node;
        break;
    case ElementSlot:
        m_elements[f.slotIndex] = node;
        break;
    case MemberSlot:
        m_members[f.slotIndex].value = node;
        break;
    }
    return true;
}

JsonDocument* JsonParser::run()
{
    // The read position lives in a local for the whole walk, so that the
    // stores into the tree do not make the compiler reload it; it goes back
    // to m_p around the helpers that read on their own (and for the error).
    const char* p = m_p;
    const char* const end = m_end;
    if (end - p >= 3 && static_cast<unsigned char>(p[0]) == 0xEF && static_cast<unsigned char>(p[1]) == 0xBB &&
        static_cast<unsigned char>(p[2]) == 0xBF)
        p += 3;
#define KIVO_JSON_CALL(expr) (m_p = p, ok = (expr), p = m_p, ok)
    bool ok = true;
    // Skips white space (and comments, in the helper); false for an
    // unterminated comment or the end of the text.
    auto skip = [&]() -> bool {
        while (p < end) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c > ' ' && c != '/')
                return true;
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++p;
                continue;
            }
            if (c == '/')
                return KIVO_JSON_CALL(skipSpaceSlow()) && p < end;
            return true;
        }
        return false;
    };

    JsonNode root{};
    // The value about to be read goes to this slot: the root, the newest
    // element or the newest member. Slots are found again by index when the
    // stacks may have moved.
    SlotKind slotKind = RootSlot;
    auto slot = [&]() -> JsonNode& {
        if (slotKind == ElementSlot)
            return m_elements[m_elementCount - 1];
        if (slotKind == MemberSlot)
            return m_members[m_memberCount - 1].value;
        return root;
    };

value:
    // A value for the slot.
    if (!skip())
        goto fail;
    {
        const char c = *p;
        if (c == '{' || c == '[') {
            if (m_frameCount >= size_t(JsonDocument::maxDepth)) {
                m_tooDeep = true;
                goto fail;
            }
            if (!reserveOne(m_frames, m_frameCount, m_frameCapacity))
                goto fail;
            const bool object = c == '{';
            const size_t slotIndex = slotKind == ElementSlot ? m_elementCount - 1
                : slotKind == MemberSlot                     ? m_memberCount - 1
                                                             : 0;
            m_frames[m_frameCount++] = {uint32_t(object), slotKind, slotIndex, object ? m_memberCount : m_elementCount};
            ++p;
            if (!skip())
                goto fail;
            if (*p == (object ? '}' : ']')) {
                ++p;
                if (!closeContainer(root))
                    goto fail;
                goto next;
            }
            if (object)
                goto key;
            if (!newElement())
                goto fail;
            slotKind = ElementSlot;
            goto value;
        }
        JsonNode& node = slot();
        if (c >= '1' && c <= '9') {
            // Plain integers of up to 18 digits: no sign, point, exponent
            // or leading zero.
            uint64_t v = unsigned(c - '0');
            const char* q = p + 1;
            const char* limit = end - q > 17 ? q + 17 : end;
            while (q < limit && unsigned(*q - '0') <= 9)
                v = v * 10 + unsigned(*q++ - '0');
            if (q == end || (unsigned(*q - '0') > 9 && *q != '.' && *q != 'e' && *q != 'E')) {
                node = JsonNode{};
                node.type = JsonNode::Integer;
                node.integer = int64_t(v);
                p = q;
                goto next;
            }
            // Plain decimals whose digits stay exact in a double: one
            // division by an exact power of ten, as parseNumber does it.
            if (*q == '.' && v <= (uint64_t(1) << 53)) {
                const char* f = q + 1;
                uint64_t digits = v;
                int fracDigits = 0;
                bool exact = true;
                while (f < end && unsigned(*f - '0') <= 9 && fracDigits < 22) {
                    digits = digits * 10 + unsigned(*f++ - '0');
                    ++fracDigits;
                    if (digits > (uint64_t(1) << 53)) {
                        exact = false;
                        break;
                    }
                }
                if (exact && fracDigits > 0 && (f == end || (unsigned(*f - '0') > 9 && *f != 'e' && *f != 'E'))) {
                    node = JsonNode{};
                    node.type = JsonNode::Double;
                    node.number = double(digits) / exactPowersOfTen[fracDigits];
                    p = f;
                    goto next;
                }
            }
        } else if (c == '"') {
#if defined(__SSE2__)
            // Plain strings: 16 bytes a turn up to the first quote or
            // backslash; one that is the closing quote ends the string, which
            // is stored as it is (one block of 16 when short).
            const char* start = p + 1;
            const char* q = start;
            unsigned mask = 0;
            __m128i v = _mm_setzero_si128();
            while (end - q >= 16) {
                v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
                mask = unsigned(_mm_movemask_epi8(
                    _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')))));
                if (mask)
                    break;
                q += 16;
            }
            if (mask && q[__builtin_ctz(mask)] == '"') {
                const size_t n = size_t(q - start) + unsigned(__builtin_ctz(mask));
                char* buf = static_cast<char*>(m_arena.alloc(n + 1));
                if (!buf)
                    goto fail;
                if (q == start)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(buf), v);
                else
                    std::memcpy(buf, start, n);
                buf[n] = 0;
                JsonNode& target = slot();
                target = JsonNode{};
                target.type = JsonNode::String;
                target.length = uint32_t(n);
                target.string = buf;
                p = start + n + 1;
                goto next;
            }
#endif
        }
        if (!KIVO_JSON_CALL(parseScalar(node)))
            goto fail;
    }

next:
    // A value is complete: the root, or the next entry of the innermost
    // container.
    if (!m_frameCount)
        goto done;
    if (!skip())
        goto fail;
    {
        const bool object = m_frames[m_frameCount - 1].object;
        const char close = object ? '}' : ']';
        if (*p == ',') {
            ++p;
            if (!skip())
                goto fail;
            if (*p != close) {
                if (object)
                    goto key;
                if (!newElement())
                    goto fail;
                slotKind = ElementSlot;
                goto value;
            }
        }
        if (*p != close)
            goto fail;
        ++p;
        if (!closeContainer(root))
            goto fail;
        goto next;
    }

key:
    // Inside an object: a key, a colon, then the value.
    if (!skip())
        goto fail;
    {
        const unsigned char c = static_cast<unsigned char>(*p);
        JsonMember* member = newMember();
        if (!member)
            goto fail;
        member->value = JsonNode{};
        if (c == '"' || c == '\'') {
            if (!parseKey(p, member->name, member->nameLength))
                goto fail;
        } else if ((m_options & JsonDocument::BareKeys) && isIdentStart(c)) {
            if (!KIVO_JSON_CALL(parseBareKey(member->name, member->nameLength)))
                goto fail;
        } else {
            goto fail;
        }
        if (!skip() || *p != ':')
            goto fail;
        ++p;
        slotKind = MemberSlot;
        goto value;
    }

done:
    m_p = p;
    if (!skipSpaceSlow() || m_p != m_end)
        return nullptr; // trailing garbage
    {
        auto* doc = new (std::nothrow) JsonDocument();
        if (!doc) {
            m_outOfMemory = true;
            return nullptr;
        }
        doc->m_root = root;
        doc->m_chunks = m_arena.release();
        return doc;
    }

fail:
    m_p = p;
    return nullptr;
#undef KIVO_JSON_CALL
}

KError JsonParser::failure(const char* data) const
{
    if (m_tooDeep)
        return KError(KErrorCode::TooLarge,
            KString("JSON: containers nested deeper than ") + KString::number(JsonDocument::maxDepth));
    if (m_outOfMemory || m_arena.exhausted())
        return KError(KErrorCode::OutOfMemory, KString("JSON: out of memory"));
    if (m_p >= m_end)
        return KError(KErrorCode::Corrupt, KString("JSON: the text ends before the value is complete"));
    return KError(KErrorCode::Corrupt,
        KString("JSON: malformed text at offset ") + KString::number(static_cast<long long>(m_p - data)));
}

KResult<JsonDocument*> JsonDocument::parse(const char* data, size_t length, int32_t options)
{
    if (!data)
        return KError(KErrorCode::InvalidArgument, KString("JSON: no text"));
    // Nodes keep 32-bit lengths and their strings become strings: a text
    // longer than the largest string is refused before it is read.
    if (length > size_t(KString::MaxLength))
        return KError(KErrorCode::TooLarge, KString("JSON: the text is longer than the largest string"));
    JsonParser parser(data, length, options);
    JsonDocument* doc = parser.run();
    if (!doc)
        return parser.failure(data);
    return doc;
}

JsonDocument::~JsonDocument()
{
    Arena::freeAll(m_chunks);
}

void JsonDocument::destroy(JsonDocument* doc)
{
    delete doc;
}

size_t JsonDocument::arenaBytes() const
{
    size_t n = 0;
    for (Chunk* c = m_chunks; c; c = c->next)
        n += c->used;
    return n;
}
