/*
 * Keeps text in a chunk tree with a joined string beside it as a cache, and carries cursors,
 * formats, layout and observers along when the text changes. Ranged changes run through edit() and
 * whole-text changes through replaceAll(): each opens a batch, announces the change, alters the
 * tree, moves the cursors, reports what changed and closes the batch. m_text is meaningful only
 * while m_textValid is set. m_editState packs the nesting depth of open batches with the change
 * flags gathered in them. Settings that affect layout just mark it stale, and snapshot() and
 * restore() carry text, settings and main cursor across.
 */
#include "core/text/text_document.h"

#include "core/log/kdebug.h"
#include "core/text/text_document_notifier.h"
#include "core/text/text_layout.h"

#include <algorithm>
#include <cstdio>

TextDocument::EditBlock::EditBlock(TextDocument* document) : m_document(document)
{
    if (m_document)
        m_document->beginEdit();
}

TextDocument::EditBlock::~EditBlock()
{
    reset();
}

// The old batch is closed before the new one opens. Passing the document already held therefore
// ends its batch and starts another, which observers see if no outer batch is open.
void TextDocument::EditBlock::reset(TextDocument* document)
{
    if (m_document)
        m_document->endEdit();
    m_document = document;
    if (m_document)
        m_document->beginEdit();
}

TextDocument::TextDocument() = default;

namespace {

// A given text above this many units is not kept beside the chunk tree that
// copies it: a big file would otherwise be held twice. text() joins it again
// when asked.
constexpr int kKeptTextLimit = 4 << 20;

} // namespace

// The tree is always built from the text; the joined string is kept as well only up to 4 << 20 =
// 4194304 units.
TextDocument::TextDocument(const KString& text, const TextFont& font) : m_chunks(text), m_font(font)
{
    if (text.length() <= kKeptTextLimit)
        m_text = text;
    else
        m_textValid = false;
}

// Bound cursors may outlive the document, so each is detached and zeroed here; the document owns
// the layout and deletes it.
TextDocument::~TextDocument()
{
    for (TextCursor* c = m_cursors; c;) {
        // Read before m_next is cleared below, or the walk would stop at the first cursor.
        TextCursor* next = c->m_next;
        c->m_document = nullptr;
        c->m_position = 0;
        c->m_anchor = 0;
        c->m_preferredX = -1;
        c->m_next = nullptr;
        c->m_back = nullptr;
        c = next;
    }
    m_cursors = nullptr;
    delete m_layout;
}

// Each step re-reads the list, so an observer added during the walk is told too.
template <class F>
void TextDocument::notify(F f)
{
    for (int i = 0; i < notifierCount(); ++i)
        f(notifierAt(i));
}

void TextDocument::assignText(const KString& text)
{
    m_chunks = TextChunkTree(text);
    m_textValid = text.length() <= kKeptTextLimit;
    m_text = m_textValid ? text : KString();
    invalidateLayout();
}

// Const because it only fills the cache: the tree remains the source of the text.
void TextDocument::joinText() const
{
    m_text = m_chunks.toString();
    m_textValid = true;
}

void TextDocument::invalidateLayout()
{
    if (m_layout)
        m_layout->invalidate();
}

int TextDocument::lineStart(int line) const
{
    if (line <= 0)
        return 0;
    return m_chunks.terminatorEnd(line);
}

int TextDocument::lineLength(int line) const
{
    return lineStart(line + 1) - lineStart(line);
}

// Line i starts after the i-th terminator, so the line of a position is the
// number of terminators that end at or before it.
int TextDocument::lineOf(int position) const
{
    return m_chunks.terminatorsBefore(position);
}

KString TextDocument::lineText(int line) const
{
    const int start = lineStart(line);
    const int count = lineStart(line + 1) - start;
    // With no valid joined string the line is cut straight from the tree, which avoids joining the
    // whole text for one line.
    if (m_textValid)
        return m_text.mid(start, count);
    return m_chunks.mid(start, count);
}

// A terminator counts when its last unit lies in the range, or its CR is the
// range's last unit and an LF follows: the terminators that end in
// (from, end], with CR LF ending after its LF.
int TextDocument::countLines(int from, int count) const
{
    const int n = length();
    from = std::clamp(from, 0, n);
    int end = count < 0 ? n : std::min(n, from + count);
    // A negative count means up to the end of the text. In "a\nb\nc" terminators end at 2 and 4,
    // so from 0 with count 2 gives 1 + 1 - 0 = 2 lines. An empty range gives 1.
    return 1 + m_chunks.terminatorsBefore(end) - m_chunks.terminatorsBefore(from);
}

void TextDocument::beginEdit()
{
    // The low 20 bits hold the depth and the bits above are left as they are. Only the step from 0
    // to 1 announces a batch, so nested edits join the outer one.
    uint32_t depth = ((m_editState & 0xFFFFF) + 1) & 0xFFFFF;
    m_editState = (m_editState & ~0xFFFFFu) | depth;
    if (depth == 1)
        notify([&](TextDocumentNotifier* n) { n->batchBegan(this); });
}

void TextDocument::endEdit()
{
    uint32_t depth = ((m_editState & 0xFFFFF) - 1) & 0xFFFFF;
    m_editState = (m_editState & ~0xFFFFFu) | depth;
    if (depth == 0) {
        // Depth and flags are both cleared in m_editState before observers are told. An observer
        // that edits in batchEnded() thus opens a new batch, whose flags are not mixed with these.
        unsigned changes = (m_editState >> 20) & 15;
        m_editState &= ~(15u << 20);
        notify([&](TextDocumentNotifier* n) { n->batchEnded(this, changes); });
    }
}

void TextDocument::setText(const KString& text)
{
    replaceAll([&] { assignText(text); });
}

void TextDocument::setTextSharedWith(const TextDocument& other)
{
    if (&other == this)
        return;
    // Holds the batch open around the one replaceAll() opens, so batchEnded() comes when this
    // block is destroyed.
    EditBlock block(this);
    replaceAll([&] {
        m_chunks = other.m_chunks;
        m_text = KString();
        // The joined string is dropped rather than copied; it is built again from the tree on
        // demand.
        m_textValid = false;
        invalidateLayout();
    });
}

// Assign must put the new text in place and invalidate the layout itself, since nothing here does
// so. It runs after contentsAboutToChange(), while the old length and main cursor have already
// been saved for the comparisons below.
template <class Assign>
void TextDocument::replaceAll(Assign assign)
{
    beginEdit();
    addChanges(TextChange);
    notify([&](TextDocumentNotifier* n) { n->contentsAboutToChange(this); });
    const int oldLength = length();
    const MainCursor old = m_cursor;
    assign();
    const int n = length();
    // The main cursor is not in the m_cursors list, so it is moved separately. It and the bound
    // cursors all land at the end of the new text with no selection.
    m_cursor = {n, n, -1};
    for (TextCursor* c = m_cursors; c; c = c->m_next)
        c->setValues(n, n, -1);
    // Format ranges refer to positions in the old text, so none is carried over.
    if (m_layout)
        m_layout->formats().clear();
    const bool positionChanged = old.position != n;
    // A moved position counts as a selection change too. With old position 5, anchor 2 and a new
    // length of 5, only the selection is reported.
    const bool selectionChanged = positionChanged || old.anchor != n;
    if (positionChanged)
        addChanges(CursorPositionChange | SelectionChange);
    else if (selectionChanged)
        addChanges(SelectionChange);
    notify([&](TextDocumentNotifier* o) {
        o->contentsChange(this, 0, oldLength, n);
        o->contentsChanged(this);
    });
    notify([&](TextDocumentNotifier* o) {
        if (positionChanged)
            o->cursorPositionChanged(this, 0);
        if (selectionChanged)
            o->selectionChanged(this, 0);
    });
    endEdit();
}

// Ranges outside the text are cut to it, so that the text, the line table
// and the cursors always describe the same change.
void TextDocument::replace(int from, int to, const KString& text)
{
    from = std::clamp(from, 0, length());
    // The lower bound is from, so a reversed range becomes an insertion: replace(5, 2, text)
    // inserts at 5.
    to = std::clamp(to, from, length());
    if (from == to && text.isEmpty())
        return;
    edit(from, to, text, false);
}

void TextDocument::remove(int from, int to)
{
    from = std::clamp(from, 0, length());
    // Unlike replace(), a reversed range is left reversed here and then ignored.
    to = std::clamp(to, 0, length());
    if (from >= to)
        return;
    edit(from, to, KString(), true);
}

// Expects a range already cut to the text, with from <= to; replace() and remove() see to that.
void TextDocument::edit(int from, int to, const KString& text, bool removal)
{
    const int k = text.length();
    beginEdit();
    addChanges(TextChange);
    notify([&](TextDocumentNotifier* n) { n->contentsAboutToChange(this); });
    // The tree changes before the cursors do, because setValues() keeps positions within the
    // document's current length.
    m_chunks.replace(from, to, text);
    m_text = KString();
    m_textValid = false;
    // The lines before the edited one are laid out again only when needed.
    if (m_layout)
        m_layout->invalidateFrom(from, to - from, k);

    const int removed = to - from;
    // Maps an old position to a new one. Replacing [2, 5) by 2 units sends 7 to 6, 5 to 4, 3 to 4,
    // and leaves 1 alone. For an insertion from equals to, so a cursor exactly there moves behind
    // the new text. Removing [2, 5) sends 4 and 5 to 2.
    auto adjust = [&](int v) {
        if (removal) {
            if (v >= to)
                return v - removed;
            if (v > from)
                return from;
            return v;
        }
        if (v >= to)
            return v + k - removed;
        if (v >= from)
            return from + k;
        return v;
    };
    for (TextCursor* c = m_cursors; c; c = c->m_next)
        c->setValues(adjust(c->m_position), adjust(c->m_anchor), -1);
    MainCursor moved = {adjust(m_cursor.position), adjust(m_cursor.anchor), -1};
    const bool positionChanged = moved.position != m_cursor.position;
    const bool cursorChanged = positionChanged || moved.anchor != m_cursor.anchor;
    if (cursorChanged) {
        if (positionChanged)
            addChanges(CursorPositionChange);
        addChanges(SelectionChange);
        // Sent while m_cursor still holds the old values, although the text has already changed.
        notify([&](TextDocumentNotifier* n) {
            if (positionChanged)
                n->cursorPositionAboutToChange(this);
            n->selectionAboutToChange(this);
        });
    }
    m_cursor = moved;
    // Formats are shifted before contentsChange() goes out, so observers reading them there get
    // positions in the new text.
    if (m_layout)
        m_layout->formats().adjustForEdit(from, removed, k);
    notify([&](TextDocumentNotifier* n) {
        n->contentsChange(this, from, removed, k);
        n->contentsChanged(this);
    });
    if (cursorChanged)
        notify([&](TextDocumentNotifier* n) {
            if (positionChanged)
                n->cursorPositionChanged(this, 1);
            n->selectionChanged(this, 1);
        });
    endEdit();
}

// Returns a separate bound cursor. Moving it does not move the main cursor until it is passed to
// setCursor().
TextCursor TextDocument::cursor()
{
    TextCursor c(this, m_cursor.position);
    c.setValues(m_cursor.position, m_cursor.anchor, m_cursor.preferredX);
    return c;
}

void TextDocument::setCursor(const TextCursor& c)
{
    // A cursor of no document (a restored state) may hold any values.
    const int position = std::clamp(c.position(), 0, length());
    const int anchor = std::clamp(c.anchor(), 0, length());
    const bool positionChanged = position != m_cursor.position;
    const bool selectionChanged = positionChanged || anchor != m_cursor.anchor;
    beginEdit();
    if (positionChanged)
        addChanges(CursorPositionChange);
    if (selectionChanged)
        addChanges(SelectionChange);
    notify([&](TextDocumentNotifier* n) {
        if (positionChanged)
            n->cursorPositionAboutToChange(this);
        if (selectionChanged)
            n->selectionAboutToChange(this);
    });
    // Stored even when position and anchor are unchanged, since preferredX alone may differ; that
    // case raises no change flag.
    m_cursor = {position, anchor, c.preferredX()};
    notify([&](TextDocumentNotifier* n) {
        if (positionChanged)
            n->cursorPositionChanged(this, 0);
        if (selectionChanged)
            n->selectionChanged(this, 0);
    });
    endEdit();
}

// The length itself is a valid position, after the last unit. Anything outside is logged and cut
// to the nearest end.
TextCursor TextDocument::cursorForPosition(int position)
{
    if (position < 0 || position > length()) {
        KDebug() << "TextDocument::cursorForPosition(): Out of bounds\n";
        position = std::clamp(position, 0, length());
    }
    return TextCursor(this, position);
}

TextCursor TextDocument::cursorAtStart()
{
    return TextCursor(this, 0);
}
TextCursor TextDocument::cursorAtEnd()
{
    return TextCursor(this, length());
}
TextCursor TextDocument::cursorAtLineStart(int line)
{
    return TextCursor(this, lineStart(line));
}

TextCursor TextDocument::cursorSelectingAll()
{
    TextCursor c(this, 0);
    // The position is at the end and the anchor at 0, as if selected forwards.
    c.setValues(length(), 0, -1);
    return c;
}

void TextDocument::addNotifier(TextDocumentNotifier* notifier)
{
    insertNotifier(notifier, false);
}

void TextDocument::addNotifierFirst(TextDocumentNotifier* notifier)
{
    insertNotifier(notifier, true);
}

// One notifier is kept inline; a second moves both into the list.
void TextDocument::insertNotifier(TextDocumentNotifier* notifier, bool first)
{
    if (!m_notifierVector && !m_notifier) {
        m_notifier = notifier;
        return;
    }
    if (!m_notifierVector) {
        m_notifierList.push_back(m_notifier);
        m_notifier = nullptr;
        m_notifierVector = true;
    }
    // Order in the list is the order of notification. Nothing filters duplicates, so a notifier
    // added twice is told twice.
    m_notifierList.insert(first ? m_notifierList.begin() : m_notifierList.end(), notifier);
}

// In list mode one call erases one entry, the first match. The document stays in list mode even
// when the list becomes empty.
void TextDocument::removeNotifier(TextDocumentNotifier* notifier)
{
    if (!m_notifierVector) {
        if (m_notifier == notifier)
            m_notifier = nullptr;
        return;
    }
    auto it = std::find(m_notifierList.begin(), m_notifierList.end(), notifier);
    if (it != m_notifierList.end())
        m_notifierList.erase(it);
}

std::vector<TextDocumentNotifier*> TextDocument::notifiers() const
{
    if (m_notifierVector)
        return m_notifierList;
    if (m_notifier)
        return {m_notifier};
    return {};
}

// Setting an equal value returns early, so it costs no new layout.
template <class T>
void TextDocument::setLayoutField(T& field, const T& value)
{
    if (value == field)
        return;
    field = value;
    invalidateLayout();
}

void TextDocument::setFont(const TextFont& font)
{
    setLayoutField(m_font, font);
}

void TextDocument::setAlignment(Alignment alignment)
{
    // m_flags packs truncation in 0x01, alignment in 0x06, wrapping in 0x18 and the fixed line
    // height mark in 0x20. Each setter replaces its own bits: flags 0x19 with alignment 2 become
    // 0x19 | 0x04 = 0x1D.
    setLayoutField(m_flags, uint8_t((m_flags & ~0x06) | ((int(alignment) & 3) << 1)));
}

void TextDocument::setWrapMode(WrapMode mode)
{
    setLayoutField(m_flags, uint8_t((m_flags & ~0x18) | ((int(mode) & 3) << 3)));
}

void TextDocument::setTruncateMode(TruncateMode mode)
{
    setLayoutField(m_flags, uint8_t((m_flags & ~0x01) | (int(mode) & 1)));
}

void TextDocument::setLineSpacing(float spacing)
{
    setLayoutField(m_lineSpacing, spacing);
}

float TextDocument::lineHeight()
{
    // A height that is not fixed depends on the layout, so a stale or absent one is brought up to
    // date first. This is why the getter is not const.
    if (!hasFixedLineHeight() && needsLayout())
        layout()->doLayout();
    return m_lineHeight;
}

void TextDocument::setLineHeight(float height)
{
    // An equal height returns early only if it is already fixed; otherwise the 0x20 mark still has
    // to be set.
    if (hasFixedLineHeight() && height == m_lineHeight)
        return;
    m_flags |= 0x20;
    m_lineHeight = height;
    invalidateLayout();
}

void TextDocument::clearLineHeight()
{
    if (!hasFixedLineHeight())
        return;
    m_flags &= uint8_t(~0x20);
    invalidateLayout();
}

void TextDocument::setWrapWidth(float width)
{
    setLayoutField(m_wrapWidth, width);
}

void TextDocument::setMaximumHeight(float height)
{
    setLayoutField(m_maximumHeight, height);
}

void TextDocument::setMaximumLineCount(int count)
{
    setLayoutField(m_maximumLineCount, count);
}

// Holds the tree, settings and main cursor. Bound cursors, formats and notifiers are not part of
// it.
TextDocument::Snapshot TextDocument::snapshot() const
{
    auto p = std::make_shared<Snapshot::Private>();
    p->text = m_chunks;
    p->font = m_font;
    p->flags = m_flags;
    p->lineSpacing = m_lineSpacing;
    p->lineHeight = m_lineHeight;
    p->wrapWidth = m_wrapWidth;
    p->maximumHeight = m_maximumHeight;
    p->maximumLineCount = m_maximumLineCount;
    p->position = m_cursor.position;
    p->anchor = m_cursor.anchor;
    p->preferredX = m_cursor.preferredX;
    Snapshot s;
    s.d = std::move(p);
    return s;
}

void TextDocument::restore(const Snapshot& snapshot)
{
    static const Snapshot::Private defaults;
    // An empty snapshot restores the default values.
    const Snapshot::Private& s = snapshot.d ? *snapshot.d : defaults;
    EditBlock block(this);
    // The tests run from cheap to costly: shared nodes, then length, then the joined strings. When
    // the text is the same, replaceAll() is skipped, so bound cursors and formats stay as they
    // are.
    if (!s.text.sharesNodesWith(m_chunks) && !(s.text.length() == length() && s.text.toString() == text()))
        replaceAll([&] {
            m_chunks = s.text;
            m_text = KString();
            m_textValid = false;
            invalidateLayout();
        });
    if (s.font.fontFace != m_font.fontFace || s.font.size != m_font.size)
        setFont(s.font);
    if ((s.flags & 1) != (m_flags & 1))
        setTruncateMode(TruncateMode(s.flags & 1));
    // Masked so that each setting is compared alone. Flags 0x1C give truncation 0, alignment 2 and
    // wrapping 3.
    if ((s.flags & 6) != (m_flags & 6))
        setAlignment(Alignment((s.flags >> 1) & 3));
    if ((s.flags & 0x18) != (m_flags & 0x18))
        setWrapMode(WrapMode((s.flags >> 3) & 3));
    if (s.lineSpacing != m_lineSpacing)
        setLineSpacing(s.lineSpacing);
    if (s.wrapWidth != m_wrapWidth)
        setWrapWidth(s.wrapWidth);
    if (s.maximumHeight != m_maximumHeight)
        setMaximumHeight(s.maximumHeight);
    if (s.maximumLineCount != m_maximumLineCount)
        setMaximumLineCount(s.maximumLineCount);
    // Must follow the text, since replaceAll() moves the main cursor to the end and setCursor()
    // cuts the values to the current length.
    if (s.position != m_cursor.position || s.anchor != m_cursor.anchor || s.preferredX != m_cursor.preferredX) {
        TextCursor c(nullptr, 0);
        c.setValues(s.position, s.anchor, s.preferredX);
        setCursor(c);
    }
}

// Created on first use and kept until the document is destroyed.
TextLayout* TextDocument::layout()
{
    if (!m_layout)
        m_layout = new TextLayout(this);
    return m_layout;
}

bool TextDocument::needsLayout() const
{
    return !m_layout || m_layout->isInvalid();
}
