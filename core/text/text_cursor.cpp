#include "core/text/text_cursor.h"

#include "core/text/text_document.h"

TextCursor::TextCursor(TextDocument* document, int position) : m_position(position), m_anchor(position)
{
    link(document);
}

TextCursor::TextCursor(const TextCursor& other)
    : m_position(other.m_position), m_anchor(other.m_anchor), m_preferredX(other.m_preferredX)
{
    link(other.m_document);
}

TextCursor& TextCursor::operator=(const TextCursor& other)
{
    if (this == &other)
        return *this;
    TextDocument* document = other.m_document;
    int position = other.m_position, anchor = other.m_anchor;
    float preferredX = other.m_preferredX;
    unlink();
    m_position = position;
    m_anchor = anchor;
    m_preferredX = preferredX;
    link(document);
    return *this;
}

TextCursor::~TextCursor() { unlink(); }

void TextCursor::link(TextDocument* document)
{
    m_document = document;
    if (!document)
        return;
    m_next = document->m_cursors;
    if (m_next)
        m_next->m_back = &m_next;
    m_back = &document->m_cursors;
    document->m_cursors = this;
}

void TextCursor::unlink()
{
    if (m_back) {
        *m_back = m_next;
        if (m_next)
            m_next->m_back = m_back;
    }
    m_next = nullptr;
    m_back = nullptr;
    m_document = nullptr;
}

namespace {

bool isModifier(uint32_t c) { return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x1F3FB && c <= 0x1F3FF); }
constexpr uint32_t kJoiner = 0x200D;

// The code point that ends at p, and its length in units.
uint32_t codePointBefore(const KString& text, int p, int* units)
{
    uint32_t c = text.at(p - 1).ucs;
    if (c >= 0xDC00 && c < 0xE000 && p >= 2) {
        uint32_t h = text.at(p - 2).ucs;
        if (h >= 0xD800 && h < 0xDC00) {
            *units = 2;
            return 0x10000 + ((h - 0xD800) << 10) + (c - 0xDC00);
        }
    }
    *units = 1;
    return c;
}

uint32_t codePointAt(const KString& text, int p, int* units)
{
    uint32_t c = text.at(p).ucs;
    if (c >= 0xD800 && c < 0xDC00 && p + 1 < text.length()) {
        uint32_t l = text.at(p + 1).ucs;
        if (l >= 0xDC00 && l < 0xE000) {
            *units = 2;
            return 0x10000 + ((c - 0xD800) << 10) + (l - 0xDC00);
        }
    }
    *units = 1;
    return c;
}

} // namespace

int TextCursor::clusterLengthBefore(const KString& text, int p)
{
    if (p <= 0)
        return 0;
    if (!text.isUtf16())
        return (p >= 2 && text.at(p - 2).ucs == '\r' && text.at(p - 1).ucs == '\n') ? 2 : 1;
    int q = p;
    for (;;) {
        int units = 1;
        uint32_t c = codePointBefore(text, q, &units);
        q -= units;
        if (c == '\n' && q > 0 && text.at(q - 1).ucs == '\r' && q + units == p)
            return p - (q - 1);
        // Modifiers belong to the code point before them.
        while (isModifier(c) && q > 0)
            c = codePointBefore(text, q, &units), q -= units;
        if (q > 0 && text.at(q - 1).ucs == kJoiner) {
            q -= 1;
            if (q > 0)
                continue;
        }
        return p - q;
    }
}

int TextCursor::clusterLengthAfter(const KString& text, int p)
{
    const int n = text.length();
    if (p >= n)
        return 0;
    if (!text.isUtf16())
        return (text.at(p).ucs == '\r' && p + 1 < n && text.at(p + 1).ucs == '\n') ? 2 : 1;
    int q = p;
    for (;;) {
        int units = 1;
        uint32_t c = codePointAt(text, q, &units);
        q += units;
        if (c == '\r') {
            if (q < n && text.at(q).ucs == '\n')
                ++q;
            return q - p;
        }
        while (q < n) {
            uint32_t m = codePointAt(text, q, &units);
            if (!isModifier(m))
                break;
            q += units;
        }
        if (q < n && text.at(q).ucs == kJoiner) {
            ++q;
            if (q < n)
                continue;
        }
        return q - p;
    }
}

int TextCursor::clusterStartAdjustment(const KString& text, int p)
{
    const int n = text.length();
    if (p >= n || p <= 0)
        return 0;
    if (!text.isUtf16())
        return (text.at(p - 1).ucs == '\r' && text.at(p).ucs == '\n') ? 1 : 0;
    // Back to a unit that no rule attaches to what precedes it, then forward
    // cluster by cluster to the one that contains p.
    auto attached = [&](int q) {
        uint32_t c = text.at(q).ucs;
        uint32_t before = text.at(q - 1).ucs;
        if (c >= 0xDC00 && c < 0xE000 && before >= 0xD800 && before < 0xDC00)
            return true;
        if ((c == '\n' && before == '\r') || c == kJoiner || before == kJoiner)
            return true;
        int units = 1;
        return isModifier(codePointAt(text, q, &units));
    };
    int q = p;
    while (q > 0 && attached(q))
        --q;
    while (q < p) {
        int step = clusterLengthAfter(text, q);
        if (q + step > p)
            break;
        q += step;
    }
    return p - q;
}

int TextCursor::clusterEndAdjustment(const KString& text, int p)
{
    const int n = text.length();
    if (p >= n)
        return 0;
    int start = p - clusterStartAdjustment(text, p);
    if (start == p)
        return 0;
    return start + clusterLengthAfter(text, start) - p;
}
