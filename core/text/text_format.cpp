#include "core/text/text_format.h"

#include "core/string/kstring.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ostream>

int32_t TextFormat::newTag()
{
    static std::atomic<int32_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::ostream& operator<<(std::ostream& stream, const TextFormat& format)
{
    stream << "(";
    if (format.hasColor())
        stream << format.color.toString() << " ";
    stream << format.style() << " " << KString::number(format.offsetX) << "," << KString::number(format.offsetY) << ")";
    return stream;
}

int TextFormatList::count() const
{
    int n = 0;
    for (TextFormatRange* r = m_head; r; r = r->next)
        ++n;
    return n;
}

void TextFormatList::clear()
{
    for (TextFormatRange* r = m_head; r;) {
        TextFormatRange* next = r->next;
        delete r;
        r = next;
    }
    m_head = m_tail = m_hint = nullptr;
}

TextFormatRange* TextFormatList::insertBefore(TextFormatRange* node, int start, int end, const TextFormat& format)
{
    if (!node)
        return append(start, end, format);
    auto* r = new TextFormatRange{start, end, format, node, node->previous};
    if (node->previous)
        node->previous->next = r;
    else
        m_head = r;
    node->previous = r;
    return r;
}

TextFormatRange* TextFormatList::append(int start, int end, const TextFormat& format)
{
    auto* r = new TextFormatRange{start, end, format, nullptr, m_tail};
    if (m_tail)
        m_tail->next = r;
    else
        m_head = r;
    m_tail = r;
    return r;
}

void TextFormatList::erase(TextFormatRange* node)
{
    if (m_hint == node)
        m_hint = node->next ? node->next : node->previous;
    if (node->previous)
        node->previous->next = node->next;
    else
        m_head = node->next;
    if (node->next)
        node->next->previous = node->previous;
    else
        m_tail = node->previous;
    delete node;
}

TextFormatRange* TextFormatList::cut(TextFormatRange* node, int at)
{
    auto* second = new TextFormatRange{at, node->end, node->format, node->next, node};
    if (node->next)
        node->next->previous = second;
    else
        m_tail = second;
    node->next = second;
    node->end = at - 1;
    return second;
}

void TextFormatList::split(int a, int b, bool fill)
{
    if (a > b)
        return;
    int c = a;
    for (TextFormatRange* node = findFrom(a); node;) {
        if (node->end < a) {
            node = node->next;
            continue;
        }
        if (node->start > b) {
            if (fill && c <= b)
                insertBefore(node, c, b, TextFormat());
            return;
        }
        if (c < node->start) {
            if (fill)
                insertBefore(node, c, node->start - 1, TextFormat());
            c = node->start;
        }
        if (node->start < c)
            node = cut(node, c);
        if (node->end == b)
            return;
        if (node->end > b) {
            cut(node, b + 1);
            return;
        }
        c = node->end + 1;
        node = node->next;
    }
    if (fill && c <= b)
        append(c, b, TextFormat());
}

void TextFormatList::merge()
{
    for (TextFormatRange* node = m_head; node; node = node->next)
        while (node->next && node->end + 1 == node->next->start && node->format == node->next->format) {
            node->end = node->next->end;
            erase(node->next);
        }
}

void TextFormatList::removeRange(int a, int b)
{
    for (TextFormatRange* node = findFrom(a); node;) {
        TextFormatRange* next = node->next;
        if (node->start > b)
            break;
        if (node->start >= a && node->end <= b)
            erase(node);
        node = next;
    }
}

void TextFormatList::adjustForEdit(int a, int r, int k)
{
    if (!m_head)
        return;
    const int e = a + r;
    if (r > 0)
        split(a, e - 1, false);
    // Nodes that end before a stay as they are; the edit can make touching
    // nodes only around its own place.
    for (TextFormatRange* node = findFrom(a); node;) {
        TextFormatRange* next = node->next;
        if (node->start == a) {
            int length = std::max(0, node->end + 1 - e) + k;
            if (length == 0)
                erase(node);
            else
                node->end = a + length - 1;
        } else if (node->start < a && a <= node->end) {
            node->end += k;
        } else if (node->start > a && node->end < e) {
            erase(node);
        } else if (node->start > a) {
            node->start += k - r;
            node->end += k - r;
        }
        node = next;
    }
    merge(a, a + k);
}

TextFormatRange* TextFormatList::findFrom(int position) const
{
    TextFormatRange* node = m_hint ? m_hint : m_head;
    if (!node)
        return nullptr;
    while (node->previous && node->previous->end >= position)
        node = node->previous;
    while (node && node->end < position)
        node = node->next;
    m_hint = node ? node : m_tail;
    return node;
}

void TextFormatList::merge(int a, int b)
{
    TextFormatRange* node = findFrom(a - 1);
    if (!node)
        node = m_tail;
    if (node && node->previous)
        node = node->previous;
    for (; node && node->start <= b + 1; node = node->next)
        while (node->next && node->end + 1 == node->next->start && node->format == node->next->format) {
            node->end = node->next->end;
            erase(node->next);
        }
}

TextFormatList::Unit TextFormatList::unitAt(int position) const
{
    TextFormatRange* node = findFrom(position);
    if (!node || position < node->start || node->format.tag == 0)
        return Unit();
    const int32_t tag = node->format.tag;
    TextFormatRange* first = node;
    while (first->previous && first->previous->end + 1 == first->start && first->previous->format.tag == tag)
        first = first->previous;
    TextFormatRange* last = node;
    while (last->next && last->end + 1 == last->next->start && last->next->format.tag == tag)
        last = last->next;
    return Unit{first->start, last->end};
}

int TextFormatList::snapToUnit(int position) const
{
    Unit unit = unitAt(position);
    if (!unit.isValid() || unit.start >= position || unit.end < position)
        return position;
    const int end = unit.end + 1;
    return (end - unit.start) / 2 < position - unit.start ? end : unit.start;
}
