/*
 * Keeps a doubly linked list of format ranges in step with attribute changes and text edits. A
 * change splits nodes at the range's ends, works on whole nodes and then merges equal neighbours
 * again. Nodes from m_gap onwards store their positions less m_shift, so whatever creates, cuts or
 * moves a node must keep it on the right side of the gap. Searches go through findFrom, which
 * remembers its result in m_hint, so even const queries write to the list and erase has to repair
 * that pointer.
 */
#include "core/text/text_format.h"

#include "core/string/kstring.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ostream>

// Adds 1 to the counter's old value so that the first tag is 1, since unitAt reads tag 0 as
// untagged. Relaxed order is enough because only the uniqueness of the number matters.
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
    m_head = m_tail = m_hint = m_gap = nullptr;
    m_shift = 0;
}

TextFormatRange* TextFormatList::make(int start, int end, const TextFormat& format, bool shifted)
{
    auto* r = new TextFormatRange;
    r->format = format;
    // The shift pointer must be set before the positions, because setStart and setEnd subtract the
    // shift only when it is there: with a shift of 5, start 20 is stored as 15.
    if (shifted)
        r->m_shift = &m_shift;
    setStart(r, start);
    setEnd(r, end);
    return r;
}

TextFormatRange* TextFormatList::insertBefore(TextFormatRange* node, int start, int end, const TextFormat& format)
{
    if (!node)
        return append(start, end, format);
    // Right before the gap's node the new range lies before the gap.
    TextFormatRange* r = make(start, end, format, node->m_shift && node != m_gap);
    r->next = node;
    r->previous = node->previous;
    if (node->previous)
        node->previous->next = r;
    else
        m_head = r;
    node->previous = r;
    return r;
}

TextFormatRange* TextFormatList::append(int start, int end, const TextFormat& format)
{
    // When a gap node exists, the tail is shifted too, so a range behind it must also be;
    // otherwise a shifted node would be followed by an unshifted one.
    TextFormatRange* r = make(start, end, format, m_gap != nullptr);
    r->previous = m_tail;
    if (m_tail)
        m_tail->next = r;
    else
        m_head = r;
    m_tail = r;
    return r;
}

void TextFormatList::erase(TextFormatRange* node)
{
    // Neither m_hint nor m_gap may point to a deleted node. The gap passes to the next node, which
    // is shifted already, or to null.
    if (m_hint == node)
        m_hint = node->next ? node->next : node->previous;
    if (m_gap == node)
        m_gap = node->next;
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
    // The second half lies on the same side of the gap as the node.
    TextFormatRange* second = make(at, node->end(), node->format, node->m_shift != nullptr);
    second->next = node->next;
    second->previous = node;
    if (node->next)
        node->next->previous = second;
    else
        m_tail = second;
    node->next = second;
    // The node is shortened last, because the second half took its end from it: [3, 9] cut at 6
    // becomes [3, 5] and [6, 9].
    setEnd(node, at - 1);
    return second;
}

void TextFormatList::moveGapTo(int position)
{
    // Ranges that now fall before the gap take the shift into their own numbers, so start() and
    // end() return the same as before.
    while (m_gap && m_gap->start() < position) {
        m_gap->m_start += m_shift;
        m_gap->m_end += m_shift;
        m_gap->m_shift = nullptr;
        m_gap = m_gap->next;
    }
    // With no shifted node left nothing reads the shift, though an edit behind the last range
    // still adds to it. It is zeroed before the loop below subtracts it from nodes.
    if (!m_gap)
        m_shift = 0;
    // The opposite direction: walking back, each node gives up the shift and reads it through the
    // pointer instead, and the last one reached becomes the gap's node. Only one of the two loops
    // has nodes to move.
    for (TextFormatRange* node = m_gap ? m_gap->previous : m_tail; node && node->start() >= position;
         node = node->previous) {
        node->m_start -= m_shift;
        node->m_end -= m_shift;
        node->m_shift = &m_shift;
        m_gap = node;
    }
}

void TextFormatList::split(int a, int b, bool fill)
{
    if (a > b)
        return;
    // c is the first position of [a, b] not yet covered. With ranges [2, 5] and [9, 12], split(4,
    // 10, true) cuts off [4, 5], fills [6, 8] and cuts at 11, leaving [2, 3], [4, 5], [6, 8], [9,
    // 10] and [11, 12].
    int c = a;
    for (TextFormatRange* node = findFrom(a); node;) {
        if (node->end() < a) {
            node = node->next;
            continue;
        }
        if (node->start() > b) {
            if (fill && c <= b)
                insertBefore(node, c, b, TextFormat());
            return;
        }
        if (c < node->start()) {
            if (fill)
                insertBefore(node, c, node->start() - 1, TextFormat());
            c = node->start();
        }
        if (node->start() < c)
            node = cut(node, c);
        if (node->end() == b)
            return;
        if (node->end() > b) {
            cut(node, b + 1);
            return;
        }
        c = node->end() + 1;
        node = node->next;
    }
    // The list ended before b, so the rest is filled behind the last node.
    if (fill && c <= b)
        append(c, b, TextFormat());
}

void TextFormatList::merge()
{
    for (TextFormatRange* node = m_head; node; node = node->next)
        while (node->next && node->end() + 1 == node->next->start() && node->format == node->next->format) {
            setEnd(node, node->next->end());
            erase(node->next);
        }
}

void TextFormatList::removeRange(int a, int b)
{
    for (TextFormatRange* node = findFrom(a); node;) {
        TextFormatRange* next = node->next;
        if (node->start() > b)
            break;
        if (node->start() >= a && node->end() <= b)
            erase(node);
        node = next;
    }
}

void TextFormatList::adjustForEdit(int a, int r, int k)
{
    if (!m_head)
        return;
    // Replacing 3 characters at 4 by 2 in [4, 9]: the split gives [4, 6] and [7, 9], the first
    // becomes [4, 5], the shift of -1 moves the second to [6, 8], and the merge restores one range
    // [4, 8].
    const int e = a + r;
    if (r > 0)
        split(a, e - 1, false);
    // The ranges that start after the removed text (after a when nothing is
    // removed) only move: they go behind the gap and the shift moves them.
    // Those before it that the edit reaches are changed one by one; nodes
    // that end before a stay as they are.
    moveGapTo(std::max(e, a + 1));
    for (TextFormatRange* node = findFrom(a); node && node != m_gap;) {
        TextFormatRange* next = node->next;
        if (node->start() == a) {
            // New text takes the format of a range starting at a. Nothing removed and 2 added at 4
            // turns [4, 9] into 6 + 2 = 8 characters, [4, 11]; a removed range with nothing added
            // has length 0 and goes.
            int length = std::max(0, node->end() + 1 - e) + k;
            if (length == 0)
                erase(node);
            else
                setEnd(node, a + length - 1);
        } else if (node->start() < a && a <= node->end()) {
            // Reached only by an insertion inside a range, since a removal has already split it at
            // a: 3 characters added at 5 turn [2, 8] into [2, 11]. A range that ends at a - 1 does
            // not grow.
            setEnd(node, node->end() + k);
        } else if (node->start() > a) {
            // Within the removed text (split cut the range at its end).
            erase(node);
        }
        node = next;
    }
    // Moves every range behind the gap at once. It has to precede the merge, which compares
    // positions as they are after the edit.
    m_shift += k - r;
    merge(a, a + k);
}

TextFormatRange* TextFormatList::findFrom(int position) const
{
    TextFormatRange* node = m_hint ? m_hint : m_head;
    if (!node)
        return nullptr;
    // Walks back first, then forward, so the result is the first node ending at or after the
    // position, wherever the hint stood. This relies on the list being sorted.
    while (node->previous && node->previous->end() >= position)
        node = node->previous;
    while (node && node->end() < position)
        node = node->next;
    m_hint = node ? node : m_tail;
    return node;
}

void TextFormatList::merge(int a, int b)
{
    // Starts at a - 1 so that a range ending right before a can join the first one inside; the
    // bound b + 1 below does the same at the other end.
    TextFormatRange* node = findFrom(a - 1);
    if (!node)
        node = m_tail;
    if (node && node->previous)
        node = node->previous;
    for (; node && node->start() <= b + 1; node = node->next)
        while (node->next && node->end() + 1 == node->next->start() && node->format == node->next->format) {
            setEnd(node, node->next->end());
            erase(node->next);
        }
}

TextFormatList::Unit TextFormatList::unitAt(int position) const
{
    TextFormatRange* node = findFrom(position);
    if (!node || position < node->start() || node->format.tag == 0)
        return Unit();
    const int32_t tag = node->format.tag;
    TextFormatRange* first = node;
    // A unit may span several nodes when its parts differ in colour or style: [3, 4] and [5, 8]
    // with the same tag give (3, 8). An uncovered character between them ends the unit.
    while (first->previous && first->previous->end() + 1 == first->start() && first->previous->format.tag == tag)
        first = first->previous;
    TextFormatRange* last = node;
    while (last->next && last->end() + 1 == last->next->start() && last->next->format.tag == tag)
        last = last->next;
    return Unit{first->start(), last->end()};
}

int TextFormatList::snapToUnit(int position) const
{
    Unit unit = unitAt(position);
    if (!unit.isValid() || unit.start >= position || unit.end < position)
        return position;
    const int end = unit.end + 1;
    // For the unit (10, 14) end is 15 and half the length is 2, so position 12 goes to 10 and 13
    // goes to 15. An exact middle goes to the start.
    return (end - unit.start) / 2 < position - unit.start ? end : unit.start;
}
