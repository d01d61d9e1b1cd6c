/*
 * Turns position ranges of the document into changes of the format list kept by the layout object,
 * then tells the observers. The operations on a single attribute hand a small function to
 * changeFormats, which clamps the range, edits the list and reports. Bulk removal and replacement
 * split the list and rebuild the range themselves. Where a change is reported, the list is edited
 * before the block opens, so formatChanged already sees the new formats. The queries create no
 * layout object and find no formats without one.
 */
#include "core/text/text_document.h"

#include "core/text/text_document_notifier.h"

#include <algorithm>

// Set operations split with filling, change every node inside the range and
// merge; clear operations split without filling, drop nodes that became
// empty and merge when any survived.
template <class Apply>
void TextDocument::changeFormats(int position, int length, bool clear, Apply apply)
{
    // Without a layout object there are no formats to clear, and none is created for it; a set
    // operation goes on and layout() makes one.
    if (clear && !m_layout)
        return;
    // Here e lies one past the last character, while the list takes inclusive ends: position 3
    // with length 4 gives a = 3 and e = 7, and the list changes [3, 6].
    const int a = cursorForPosition(position).position();
    const int e = cursorForPosition(position + length).position();
    if (e <= a)
        return;
    TextFormatList& list = layout()->formats();
    list.changeFormats(a, e - 1, clear, apply);
    beginEdit();
    addChanges(FormatChange);
    for (int i = 0; i < notifierCount(); ++i)
        notifierAt(i)->formatChanged(this, a, e - a);
    endEdit();
}

void TextDocument::setFormatOffset(int position, int length, float offsetX, float offsetY)
{
    changeFormats(position, length, false, [&](TextFormat& f) {
        f.offsetX = offsetX;
        f.offsetY = offsetY;
    });
}

void TextDocument::clearFormatOffset(int position, int length)
{
    changeFormats(position, length, true, [](TextFormat& f) { f.offsetX = f.offsetY = 0; });
}

void TextDocument::setFormatColor(int position, int length, const Color& color)
{
    changeFormats(position, length, false, [&](TextFormat& f) {
        f.color = color;
        f.flags |= TextFormat::ColorSet;
    });
}

void TextDocument::clearFormatColor(int position, int length)
{
    // The colour value is reset along with its bit because isEmpty compares both; a leftover value
    // would keep an otherwise empty range in the list.
    changeFormats(position, length, true, [](TextFormat& f) {
        f.color = Color();
        f.flags &= ~uint32_t(TextFormat::ColorSet);
    });
}

void TextDocument::setFormatStyle(int position, int length, int style)
{
    // Replaces the whole style and keeps only the colour bit: style 3 on a coloured format gives 1
    // | 6 = 7.
    changeFormats(position, length, false,
        [&](TextFormat& f) { f.flags = (f.flags & TextFormat::ColorSet) | (uint32_t(style) << 1); });
}

void TextDocument::clearFormatStyle(int position, int length)
{
    changeFormats(position, length, true, [](TextFormat& f) { f.flags &= TextFormat::ColorSet; });
}

void TextDocument::setFormatTag(int position, int length, int tag)
{
    changeFormats(position, length, false, [&](TextFormat& f) { f.tag = tag; });
}

void TextDocument::clearFormatTag(int position, int length)
{
    changeFormats(position, length, true, [](TextFormat& f) { f.tag = 0; });
}

void TextDocument::setFormat(int position, int length, const TextFormat& format)
{
    // An empty format assigned through changeFormats would fill the range with nodes that carry
    // nothing, so that case takes nodes out instead.
    if (!format.isEmpty()) {
        changeFormats(position, length, false, [&](TextFormat& f) { f = format; });
        return;
    }
    const int a = cursorForPosition(position).position();
    const int e = cursorForPosition(position + length).position();
    if (e <= a)
        return;
    TextFormatList& list = layout()->formats();
    list.split(a, e - 1, false);
    list.removeRange(a, e - 1);
    beginEdit();
    addChanges(FormatChange);
    for (int i = 0; i < notifierCount(); ++i)
        notifierAt(i)->formatChanged(this, a, e - a);
    endEdit();
}

void TextDocument::removeFormats(int position, int length)
{
    if (!m_layout)
        return;
    const int a = cursorForPosition(position).position();
    const int e = cursorForPosition(position + length).position();
    if (e <= a)
        return;
    // Splitting comes first because removeRange deletes only nodes that lie wholly inside; a range
    // reaching past either end keeps its outer part.
    m_layout->formats().split(a, e - 1, false);
    m_layout->formats().removeRange(a, e - 1);
}

void TextDocument::replaceFormats(int position, int length, const std::vector<FormatSpan>& spans)
{
    const int a = cursorForPosition(position).position();
    const int e = cursorForPosition(position + length).position();
    if (e <= a)
        return;
    TextFormatList& list = layout()->formats();
    list.split(a, e - 1, false);
    list.removeRange(a, e - 1);
    // The first range behind the emptied part, or null at the list's end. Putting each span before
    // this same node keeps the order given, so unsorted spans would break the list's order.
    TextFormatRange* next = list.findFrom(a);
    for (const FormatSpan& span : spans) {
        // With a = 10 and e = 20, a span [5, 12] is stored as [10, 12], while [25, 30] becomes
        // [25, 19] and is skipped.
        const int start = std::max(a, int(span.start));
        const int end = std::min(e - 1, int(span.end));
        if (end < start || span.format.isEmpty())
            continue;
        list.insertBefore(next, start, end, span.format);
    }
    list.merge(a, e - 1);
    beginEdit();
    addChanges(FormatChange);
    for (int i = 0; i < notifierCount(); ++i)
        notifierAt(i)->formatChanged(this, a, e - a);
    endEdit();
}

const TextFormatList* TextDocument::formats() const
{
    return m_layout ? &m_layout->formats() : nullptr;
}

TextFormatList::Unit TextDocument::unitAt(int position) const
{
    return m_layout ? m_layout->formats().unitAt(position) : TextFormatList::Unit();
}

int TextDocument::snapToUnit(int position) const
{
    return m_layout ? m_layout->formats().snapToUnit(position) : position;
}

bool TextDocument::isUnitSelected(const TextCursor& cursor) const
{
    if (!cursor.hasSelection())
        return false;
    TextFormatList::Unit unit = unitAt(cursor.selectionStart());
    // The unit's end is inclusive and the selection's is not: the unit (5, 8) matches a selection
    // from 5 to 9, and a partly selected unit does not count.
    return unit.isValid() && unit.start == cursor.selectionStart() && unit.end == cursor.selectionEnd() - 1;
}
