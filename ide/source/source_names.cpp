/*
 * Builds ids from free text, formats escapes and hands out tags. makeIdentifier filters the text
 * in one pass and checks its own result with isId.
 */
#include "ide/source/source_names.h"

#include "compiler/dom/dom.h"

#include <atomic>
#include <cstdio>

namespace {

bool isAsciiLetter(char16_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Stricter than a plain name: the first character must also be a lower-case ASCII letter.
bool isId(const KString& text)
{
    if (text.isEmpty())
        return false;
    const char16_t first = text.at(0).unicode();
    return first >= 'a' && first <= 'z' && Silver::Dom::isPlainName(text);
}

} // namespace

KString makeIdentifier(const KString& text)
{
    if (text.isEmpty() || isId(text))
        return text;
    KString out;
    int at = 0;
    while (at < text.length() && !isAsciiLetter(text.at(at).unicode()))
        ++at;
    bool afterSpace = false;
    // "3 Big cat-dog" starts at the "B" and gives "bigCatdog": the space raises the "c", while the
    // dropped "-" raises nothing.
    for (; at < text.length(); ++at) {
        char16_t c = text.at(at).unicode();
        if (c == ' ') {
            afterSpace = true;
            continue;
        }
        const bool letter = isAsciiLetter(c);
        if (!letter && !(c >= '0' && c <= '9') && c != '_') {
            afterSpace = false;
            continue;
        }
        if (out.isEmpty() && letter)
            c = (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c;
        else if (afterSpace && c >= 'a' && c <= 'z')
            c = char16_t(c - 32);
        afterSpace = false;
        out += KChar(c);
    }
    // Reached when isPlainName refuses the filtered text; a refused "on" would become "myOn".
    if (!out.isEmpty() && !isId(out)) {
        KString capital = out;
        const char16_t first = capital.at(0).unicode();
        if (first >= 'a' && first <= 'z')
            capital.setAt(0, KChar(char16_t(first - 32)));
        out = KString("my") + capital;
    }
    return out;
}

KString escapeCodeUnit(uint16_t unit)
{
    // Six characters and the terminator fit.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04X", unsigned(unit));
    return KString(buffer);
}

KString escapeCodePoint(uint32_t codePoint)
{
    // At most eight digits, so 13 bytes with the terminator.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\u{%X}", unsigned(codePoint));
    return KString(buffer);
}

int32_t newTextTag()
{
    // Relaxed order is enough, as tags need to be distinct and order no other memory. The first is
    // 1.
    static std::atomic<int32_t> next{0};
    return next.fetch_add(1, std::memory_order_relaxed) + 1;
}
