#include "core/json/json_text.h"

#include "core/json/json_container.h"
#include "core/json/json_document.h"
#include "core/json/json_value.h"
#include "core/log/kdebug.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// "%.16g" of d without the general formatter, for ordinary magnitudes: the
// shortest digits that read back as d are what "%.16g" prints whenever the
// exact value of d lies within half a unit of the sixteenth digit of them,
// which is checked here in exact integer arithmetic. Answers 0 when the
// check does not apply or fails; the caller then formats the slow way.
int fastSixteenDigits(double d, char* buf)
{
    const double a = std::fabs(d);
    if (!(a >= 1e-5 && a < 1e15))
        return 0;
    char sci[32];
    const auto r = std::to_chars(sci, sci + sizeof sci, a, std::chars_format::scientific);
    uint64_t digits = 0;
    int n = 0;
    char text[20];
    const char* p = sci;
    for (; p < r.ptr && *p != 'e'; ++p) {
        if (*p == '.')
            continue;
        text[n++] = *p;
        digits = digits * 10 + uint64_t(*p - '0');
    }
    if (n > 16 || p >= r.ptr)
        return 0;
    int e10 = 0;
    std::from_chars(p + 1 + (p[1] == '+'), r.ptr, e10);
    if (e10 < -5 || e10 > 14)
        return 0;
    uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    const int biased = int((bits >> 52) & 0x7FF);
    const uint64_t mantissa = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
    const int k = 1075 - biased; // a = mantissa / 2^k
    if (k < 1 || k > 100)
        return 0;
    static const uint64_t pow10[] = {1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull, 10000000ull,
        100000000ull, 1000000000ull, 10000000000ull, 100000000000ull, 1000000000000ull, 10000000000000ull,
        100000000000000ull, 1000000000000000ull, 10000000000000000ull, 100000000000000000ull, 1000000000000000000ull,
        10000000000000000000ull};
    // In units of the sixteenth digit: exact = mantissa * 10^(15 - e10) / 2^k,
    // and the digits are digits * 10^(16 - n).
    using U = unsigned __int128;
    const int scale = 15 - e10; // 1 .. 20
    U scaled = U(mantissa) * (scale >= 20 ? U(pow10[19]) * 10 : U(pow10[scale]));
    const U grid = U(digits * pow10[16 - n]) << k;
    const U diff = scaled > grid ? scaled - grid : grid - scaled;
    if (k > 120 || diff >= (U(1) << (k - 1)))
        return 0;
    char* out = buf;
    if (d < 0)
        *out++ = '-';
    if (e10 < -4) {
        *out++ = text[0];
        if (n > 1) {
            *out++ = '.';
            for (int i = 1; i < n; ++i)
                *out++ = text[i];
        }
        *out++ = 'e';
        *out++ = '-';
        *out++ = '0';
        *out++ = char('0' - e10);
    } else if (e10 < 0) {
        *out++ = '0';
        *out++ = '.';
        for (int i = -1; i > e10; --i)
            *out++ = '0';
        for (int i = 0; i < n; ++i)
            *out++ = text[i];
    } else {
        for (int i = 0; i <= e10; ++i)
            *out++ = i < n ? text[i] : '0';
        if (n > e10 + 1) {
            *out++ = '.';
            for (int i = e10 + 1; i < n; ++i)
                *out++ = text[i];
        }
    }
    return int(out - buf);
}

} // namespace

int JsonText::formatDouble(double d, char* buf, bool roundTrip)
{
    if (d == 0) {
        buf[0] = '0';
        return 1;
    }
    if (std::isnan(d)) {
        std::memcpy(buf, "NaN", 3);
        return 3;
    }
    if (std::isinf(d)) {
        if (d < 0) {
            std::memcpy(buf, "-Infinity", 9);
            return 9;
        }
        std::memcpy(buf, "Infinity", 8);
        return 8;
    }
    // Whole numbers below 2^53 print as integers, as "%.16g" does below 1e16.
    if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0)
        return formatInteger(int64_t(d), buf);
    if (const int fast = fastSixteenDigits(d, buf))
        return fast;
    auto r = std::to_chars(buf, buf + 31, d, std::chars_format::general, 16);
    if (roundTrip) {
        // Seventeen digits where sixteen would not read back as the same double.
        double back = 0;
        std::from_chars(buf, r.ptr, back, std::chars_format::general);
        if (back != d)
            r = std::to_chars(buf, buf + 31, d, std::chars_format::general, 17);
    }
    return int(r.ptr - buf);
}

int JsonText::formatInteger(int64_t v, char* buf)
{
    return int(std::to_chars(buf, buf + 24, v).ptr - buf);
}

namespace {

// Decodes one UTF-8 sequence at p (before end); bad bytes give U+FFFD and
// consume one byte.
inline uint32_t nextCodePoint(const unsigned char*& p, const unsigned char* end)
{
    const uint32_t c = *p++;
    if (c < 0x80)
        return c;
    int extra;
    uint32_t cp, min;
    if ((c & 0xE0) == 0xC0) {
        extra = 1;
        cp = c & 0x1F;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        cp = c & 0x0F;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        cp = c & 0x07;
        min = 0x10000;
    } else {
        return 0xFFFD;
    }
    if (end - p < extra)
        return 0xFFFD;
    for (int i = 0; i < extra; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0xFFFD;
    p += extra;
    return cp;
}

} // namespace

KString JsonText::decode(const char* utf8, uint32_t length)
{
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    const unsigned char* end = p + length;
    const unsigned char* q = p;
    // Eight bytes a turn while no byte has its top bit set.
    for (; end - q >= 8; q += 8) {
        uint64_t word;
        std::memcpy(&word, q, 8);
        if (word & 0x8080808080808080ull)
            break;
    }
    while (q < end && *q < 0x80)
        ++q;
    if (q == end)
        return KString::fromLatin1(std::string_view(utf8, length));
    std::vector<char16_t> units;
    units.reserve(length);
    while (p < end) {
        const uint32_t cp = nextCodePoint(p, end);
        if (cp >= 0x10000) {
            units.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            units.push_back(char16_t(cp));
        }
    }
    return KString::fromUtf16(std::u16string_view(units.data(), units.size()));
}

bool JsonText::decodedEquals(const char* utf8, uint32_t length, const KString& text)
{
    const int n = text.length();
    // Every unit of the decoded text comes from at least one byte.
    if (uint32_t(n) > length)
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    const unsigned char* end = p + length;
    int i = 0;
    if (!text.isUtf16()) {
        const auto* t = reinterpret_cast<const unsigned char*>(text.constData());
        while (p < end) {
            const uint32_t cp = *p < 0x80 ? *p++ : nextCodePoint(p, end);
            if (i == n || t[i] != cp)
                return false;
            ++i;
        }
        return i == n;
    }
    const auto* t = reinterpret_cast<const uint16_t*>(text.constData());
    while (p < end) {
        const uint32_t cp = *p < 0x80 ? *p++ : nextCodePoint(p, end);
        if (cp >= 0x10000) {
            if (n - i < 2 || t[i] != 0xD800 + ((cp - 0x10000) >> 10) || t[i + 1] != 0xDC00 + ((cp - 0x10000) & 0x3FF))
                return false;
            i += 2;
        } else {
            if (i == n || t[i] != cp)
                return false;
            ++i;
        }
    }
    return i == n;
}

// --- the writer ----------------------------------------------------------------

// A growing byte buffer with unchecked appends after one capacity check.
class JsonOut {
public:
    JsonOut() { grow(256); }
    ~JsonOut() { std::free(m_data); }
    JsonOut(const JsonOut&) = delete;
    JsonOut& operator=(const JsonOut&) = delete;

    char* room(size_t n)
    {
        if (__builtin_expect(m_cap - m_size < n, 0))
            grow(n);
        return m_data + m_size;
    }
    void commit(size_t n) { m_size += n; }
    void operator+=(char c)
    {
        *room(1) = c;
        ++m_size;
    }
    // Literals: the length is known, so the copy is a few moves.
    template <size_t N>
    void operator+=(const char (&s)[N])
    {
        std::memcpy(room(N - 1), s, N - 1);
        m_size += N - 1;
    }
    void append(const char* s, size_t n)
    {
        std::memcpy(room(n), s, n);
        m_size += n;
    }
    const char* data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    [[gnu::noinline]] void grow(size_t n)
    {
        size_t cap = m_cap ? m_cap * 2 : 256;
        while (cap - m_size < n)
            cap *= 2;
        char* p = static_cast<char*>(std::realloc(m_data, cap));
        if (!p)
            std::abort(); // out of memory
        m_data = p;
        m_cap = cap;
    }

    char* m_data = nullptr;
    size_t m_size = 0;
    size_t m_cap = 0;
};

class JsonWriter {
public:
    explicit JsonWriter(int flags) : m_flags(flags) { }

    void run(const JsonValue& root);
    JsonOut& out() { return m_out; }
    // The text grew past the largest string; writing stopped.
    bool tooLong() const { return m_tooLong; }

private:
    struct Frame {
        enum Kind {
            OwnArray,
            OwnDictionary,
            NodeArray,
            NodeObject
        } kind;
        const void* data; // the container or the node
        uint32_t index;
        uint32_t count;
        bool first;
    };

    void value(const JsonValue& v);
    void node(const JsonNode& n);
    void number(double d);
    void integer(int64_t v);
    void key(const KString& k);
    void key(const char* utf8, uint32_t n);
    void string(const KString& s);
    void string(const char* utf8, uint32_t n);
    void escapeUnit(uint32_t u);
    void escapeCodePoint(uint32_t cp);
    bool nextChild();
    // True (and writing stops) when at least `units` more bytes cannot fit a string.
    bool refuses(size_t units)
    {
        if (units > size_t(KString::MaxLength) - std::min(m_out.size(), size_t(KString::MaxLength)))
            m_tooLong = true;
        return m_tooLong;
    }

    int m_flags;
    bool m_tooLong = false;
    JsonOut m_out;
    std::vector<Frame> m_stack;
};

inline void JsonWriter::escapeUnit(uint32_t u)
{
    static const char hex[] = "0123456789ABCDEF";
    switch (u) {
    case '\b':
        m_out += "\\b";
        return;
    case '\t':
        m_out += "\\t";
        return;
    case '\n':
        m_out += "\\n";
        return;
    case '\f':
        m_out += "\\f";
        return;
    case '\r':
        m_out += "\\r";
        return;
    case '"':
        m_out += "\\\"";
        return;
    case '\\':
        m_out += "\\\\";
        return;
    default:
        break;
    }
    if (u >= 32 && u <= 126) {
        m_out += char(u);
        return;
    }
    char* e = m_out.room(6);
    e[0] = '\\';
    e[1] = 'u';
    e[2] = hex[(u >> 12) & 15];
    e[3] = hex[(u >> 8) & 15];
    e[4] = hex[(u >> 4) & 15];
    e[5] = hex[u & 15];
    m_out.commit(6);
}

// A character beyond the BMP: a backslash, u, the code point in upper-case
// hexadecimal without leading zeros between braces (the dialect's form).
inline void JsonWriter::escapeCodePoint(uint32_t cp)
{
    char text[12];
    const int n = std::snprintf(text, sizeof text, "\\u{%X}", cp);
    m_out.append(text, size_t(n));
}

void JsonWriter::string(const KString& s)
{
    // Each unit takes a byte at least: a string that cannot fit is not read.
    if (refuses(size_t(s.length()) + 2))
        return;
    m_out += '"';
    const int n = s.length();
    if (s.isUtf16()) {
        // A surrogate pair is one character, written as the escape of its code
        // point; every other unit on its own (so a lone surrogate too).
        const KChar* u = s.constUtf16Data();
        for (int i = 0; i < n; ++i) {
            const uint32_t unit = u[i].ucs;
            if ((unit & 0xFC00) == 0xD800 && i + 1 < n && (u[i + 1].ucs & 0xFC00) == 0xDC00) {
                escapeCodePoint(0x10000 + ((unit - 0xD800) << 10) + (u[i + 1].ucs - 0xDC00));
                ++i;
            } else {
                escapeUnit(unit);
            }
        }
    } else {
        const auto* b = reinterpret_cast<const unsigned char*>(s.constData());
        int i = 0;
        while (i < n) {
            int run = i;
            while (run < n && b[run] >= 32 && b[run] <= 126 && b[run] != '"' && b[run] != '\\')
                ++run;
            if (run != i) {
                m_out.append(reinterpret_cast<const char*>(b + i), size_t(run - i));
                i = run;
                continue;
            }
            escapeUnit(b[i++]);
        }
    }
    m_out += '"';
}

namespace {

// Bytes written as they are inside a string: printable ASCII but the quote
// and the backslash.
struct PlainTable {
    bool plain[256];
    constexpr PlainTable() : plain()
    {
        for (int c = 32; c <= 126; ++c)
            plain[c] = c != '"' && c != '\\';
    }
};
constexpr PlainTable plainBytes;

} // namespace

void JsonWriter::string(const char* utf8, uint32_t n)
{
    if (refuses(size_t(n) + 2))
        return;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    const unsigned char* end = p + n;
    // The common case: the quotes and n plain bytes, copied in one pass.
    char* const start = m_out.room(size_t(n) + 2);
    char* o = start;
    *o++ = '"';
    {
        // Eight bytes at a time while none is a control character, a quote,
        // a backslash, DEL or beyond ASCII.
        constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
        while (end - p >= 8) {
            uint64_t v;
            std::memcpy(&v, p, 8);
            const uint64_t q = v ^ (ones * '"'), b = v ^ (ones * '\\'), d = v ^ (ones * 0x7F);
            const uint64_t special =
                ((v - ones * 0x20) & ~v) | ((q - ones) & ~q) | ((b - ones) & ~b) | ((d - ones) & ~d) | v;
            if (special & highs)
                break;
            std::memcpy(o, p, 8);
            o += 8;
            p += 8;
        }
    }
    while (p < end && plainBytes.plain[*p])
        *o++ = char(*p++);
    m_out.commit(size_t(o - start));
    while (p < end) {
        const unsigned char* run = p;
        while (run < end && plainBytes.plain[*run])
            ++run;
        if (run != p) {
            m_out.append(reinterpret_cast<const char*>(p), size_t(run - p));
            p = run;
            if (p == end)
                break;
        }
        const uint32_t cp = nextCodePoint(p, end);
        if (cp >= 0x10000) {
            escapeCodePoint(cp);
        } else {
            escapeUnit(cp);
        }
    }
    m_out += '"';
}

namespace {

template <typename U>
bool isIdentifier(const U* u, int n)
{
    if (n == 0)
        return false;
    auto start = [](uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!start(uint32_t(u[0])))
        return false;
    for (int i = 1; i < n; ++i) {
        const uint32_t c = uint32_t(u[i]);
        if (!start(c) && !(c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

} // namespace

void JsonWriter::key(const KString& k)
{
    if (refuses(size_t(k.length()) + 3))
        return;
    if (m_flags & JsonValue::BareKeys) {
        const int n = k.length();
        const bool ident = k.isUtf16() ? isIdentifier(reinterpret_cast<const uint16_t*>(k.constUtf16Data()), n)
                                       : isIdentifier(reinterpret_cast<const unsigned char*>(k.constData()), n);
        if (ident) {
            char* o = m_out.room(size_t(n) + 1);
            for (int i = 0; i < n; ++i)
                o[i] = char(k.at(i).ucs);
            o[n] = ':';
            m_out.commit(size_t(n) + 1);
            return;
        }
    }
    string(k);
    m_out += ':';
}

void JsonWriter::key(const char* utf8, uint32_t n)
{
    if (refuses(size_t(n) + 3))
        return;
    if ((m_flags & JsonValue::BareKeys) && isIdentifier(reinterpret_cast<const unsigned char*>(utf8), int(n))) {
        m_out.append(utf8, n);
        m_out += ':';
        return;
    }
    // Most keys are short and plain: quotes, bytes and colon in one go.
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    char* const start = m_out.room(size_t(n) + 3);
    char* o = start;
    *o++ = '"';
    uint32_t i = 0;
    while (i < n && plainBytes.plain[p[i]])
        *o++ = char(p[i++]);
    if (i == n) {
        *o++ = '"';
        *o++ = ':';
        m_out.commit(size_t(o - start));
        return;
    }
    string(utf8, n);
    m_out += ':';
}

void JsonWriter::number(double d)
{
    // NaN and the infinities keep their literals (NaN, Infinity, -Infinity),
    // which our reader takes back, so a value survives writing and reading.
    m_out.commit(size_t(JsonText::formatDouble(d, m_out.room(32), true)));
}

void JsonWriter::integer(int64_t v)
{
    m_out.commit(size_t(JsonText::formatInteger(v, m_out.room(24))));
}

void JsonWriter::node(const JsonNode& n)
{
    switch (n.type) {
    case JsonNode::None:
        if (m_flags & JsonValue::WriteUndefined)
            m_out += "undefined";
        else
            m_out += "null";
        return;
    case JsonNode::Null:
        m_out += "null";
        return;
    case JsonNode::Boolean:
        if (n.boolean)
            m_out += "true";
        else
            m_out += "false";
        return;
    case JsonNode::Integer:
        integer(n.integer);
        return;
    case JsonNode::Double:
        number(n.number);
        return;
    case JsonNode::String:
        string(n.string, n.length);
        return;
    case JsonNode::Object:
        m_out += '{';
        m_stack.push_back({Frame::NodeObject, &n, 0, n.length, true});
        return;
    case JsonNode::Array:
        m_out += '[';
        m_stack.push_back({Frame::NodeArray, &n, 0, n.length, true});
        return;
    default:
        m_out += "null";
        return;
    }
}

void JsonWriter::value(const JsonValue& v)
{
    switch (v.m_tag) {
    case 0:
        if (m_flags & JsonValue::WriteUndefined)
            m_out += "undefined";
        else
            m_out += "null";
        return;
    case JsonValue::TagNull:
        m_out += "null";
        return;
    case JsonValue::TagBool:
        if (v.m_payload & 0xFF)
            m_out += "true";
        else
            m_out += "false";
        return;
    case JsonValue::TagInt:
        integer(int32_t(v.m_payload));
        return;
    case JsonValue::TagUnsigned:
        integer(uint32_t(v.m_payload));
        return;
    case JsonValue::TagDouble:
        number(v.toNumber());
        return;
    case JsonValue::TagContainer: {
        const JsonValue::Container* c = v.container();
        if (c->kind == JsonValue::StringContainer) {
            string(c->text);
        } else if (c->kind == JsonValue::DictionaryContainer) {
            m_out += '{';
            m_stack.push_back({Frame::OwnDictionary, c, 0, uint32_t(c->members.size()), true});
        } else {
            m_out += '[';
            m_stack.push_back({Frame::OwnArray, c, 0, uint32_t(c->members.size()), true});
        }
        return;
    }
    default:
        node(*v.node());
        return;
    }
}

// Writes the next child of the innermost container, or closes it.
bool JsonWriter::nextChild()
{
    Frame& f = m_stack.back();
    const bool all = m_flags & JsonValue::WriteUndefined;
    switch (f.kind) {
    case Frame::OwnArray:
    case Frame::OwnDictionary: {
        const auto* c = static_cast<const JsonValue::Container*>(f.data);
        while (f.index < f.count) {
            const auto& e = c->members[f.index++];
            if (f.kind == Frame::OwnDictionary && !all && e.value.isUndefined())
                continue;
            if (!f.first)
                m_out += ',';
            f.first = false;
            if (f.kind == Frame::OwnDictionary)
                key(e.key);
            value(e.value); // may push a frame; f is not used after this
            return true;
        }
        m_out += f.kind == Frame::OwnArray ? ']' : '}';
        m_stack.pop_back();
        return true;
    }
    case Frame::NodeArray: {
        // Scalars are written in this loop; a container child pushes its
        // frame and is continued by the caller.
        const auto* n = static_cast<const JsonNode*>(f.data);
        const size_t depth = m_stack.size();
        while (f.index < f.count) {
            if (!f.first)
                m_out += ',';
            f.first = false;
            node(n->elements[f.index++]);
            if (m_stack.size() != depth)
                return true; // f may have moved
        }
        m_out += ']';
        m_stack.pop_back();
        return true;
    }
    case Frame::NodeObject: {
        const auto* n = static_cast<const JsonNode*>(f.data);
        const size_t depth = m_stack.size();
        while (f.index < f.count) {
            const JsonMember& m = n->members[f.index++];
            if (!all && m.value.type == JsonNode::None)
                continue;
            if (!f.first)
                m_out += ',';
            f.first = false;
            key(m.name, m.nameLength);
            node(m.value);
            if (m_stack.size() != depth)
                return true;
        }
        m_out += '}';
        m_stack.pop_back();
        return true;
    }
    }
    return false;
}

void JsonWriter::run(const JsonValue& root)
{
    value(root);
    while (!m_stack.empty() && !refuses(0))
        nextChild();
}

KString JsonText::write(const JsonValue& value, int flags)
{
    if (value.isUndefined() && !(flags & JsonValue::WriteUndefined))
        return KString();
    JsonWriter w(flags);
    w.run(value);
    if (w.tooLong() || w.out().size() > size_t(KString::MaxLength)) {
        KDebug::error("JSON: the text would be longer than the largest string; nothing written");
        return KString();
    }
    return KString(w.out().data(), int(w.out().size()));
}
