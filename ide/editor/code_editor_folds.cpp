/*
 * Keeps the folds, NUL marks, fold arrows and line numbers of the display in step with edits of
 * the source text. Three notifiers listen to the source: one gathers changes and rescans them for
 * literals to fold in a posted callback, one marks NUL characters when a batch ends, and one then
 * brings the panel's arrows up to date through syncFoldHandles. That method first tries to follow
 * the edit in place and otherwise rebuilds the arrows from the brace list and the existing folds.
 * Arrows are keyed by display line, and their stored positions may lag behind the text until
 * arrowPosition or settleArrows applies the recorded edits. Opening a text must go through
 * beginOpen before the text is set and endOpen after it, since the old folds and braces refer to
 * the old text.
 */
#include "ide/editor/code_editor_folds.h"
#include "ide/editor/code_editor_errors.h"
#include "ide/editor/code_editor_live_values.h"

#include "compiler/parser/token_kind.h"
#include "core/log/klog.h"
#include "core/text/text_document.h"
#include "ide/editor/code_editor_undo_stack.h"
#include "ide/editor/code_outline.h"
#include "ide/editor/text_line_lexer.h"
#include "vm/object/context.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>

namespace {

// Serials of fold arrows, process-wide.
std::atomic<uint64_t> g_arrowSerial{1};

// A serial is handed out once per arrow entry, so a click that carries an old one can be told from
// a click on the arrow now at that line.
uint64_t nextArrowSerial()
{
    return g_arrowSerial.fetch_add(1);
}

// Finds the first line feed or carriage return at or after from, or -1; a negative from searches
// from the start.
int indexOfLineBreak(const KString& text, int from)
{
    for (int i = std::max(0, from); i < text.length(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\n' || c == u'\r')
            return i;
    }
    return -1;
}

} // namespace

// Automatic folds.

KivoCodeEditor::AutoFold::AutoFold(KivoCodeEditor* panel)
    : m_panel(panel), m_opening(KString::fromUtf8(std::string("\xC2\xAB\""))),
      m_closing(KString::fromUtf8(std::string("\"\xC2\xBB"))), m_alive(std::make_shared<AutoFold*>(this))
{
    m_group = m_panel->m_transform->newGroup();
    m_panel->m_source->addNotifier(this);
    // The notifier hears only later changes, so text already present is entered as one pending
    // change over its whole length.
    if (m_panel->m_source->length() > 0) {
        m_pendingStart = 0;
        m_pendingLength = m_panel->m_source->length();
        scheduleFlush();
    }
}

KivoCodeEditor::AutoFold::~AutoFold()
{
    // The shared pointer goes first: a flush already posted then fails to lock its weak pointer
    // and does nothing.
    m_alive.reset();
    while (!m_folds.empty())
        deleteFold(m_folds.size() - 1);
    m_panel->m_source->removeNotifier(this);
}

void KivoCodeEditor::AutoFold::deleteFold(size_t index)
{
    Fold* fold = m_folds[index];
    // The entry leaves the list before the fold is deleted, so m_folds never holds a dead pointer.
    m_folds.erase(m_folds.begin() + long(index));
    delete fold;
}

// Merges each change into one pending range, kept in positions after the change; a start of -1
// means nothing is pending. With 10 to 15 pending, replacing two characters at 12 by four gives
// length 5 - 2 + 4 = 7 from 10.
void KivoCodeEditor::AutoFold::contentsChange(TextDocument*, int position, int removed, int added)
{
    if (m_pendingStart < 0) {
        m_pendingStart = position;
        m_pendingLength = added;
        return;
    }
    // A change behind the range stretches it over the gap: start 10 and length 5 with two
    // characters added at 30 give length 22.
    if (position >= m_pendingStart + m_pendingLength) {
        m_pendingLength = position - m_pendingStart + added;
        return;
    }
    int start = m_pendingStart;
    int length = m_pendingLength;
    if (position < start) {
        // The part removed in front of the range moves its start back, and only the rest is taken
        // from its length. With 10 to 15 pending, replacing six characters at 6 by one gives gap
        // 4, start 6 and length 3, so the new range is 6 to 10.
        const int gap = std::min(start, position + removed) - position;
        start -= gap;
        removed -= gap;
    }
    if (removed != 0)
        length = removed < length ? length - removed : 0;
    if (start < position) {
        m_pendingStart = start;
        m_pendingLength = added + length;
    } else {
        m_pendingStart = position;
        m_pendingLength = added + start + length - position;
    }
}

void KivoCodeEditor::AutoFold::batchEnded(TextDocument*, unsigned)
{
    if (m_pendingStart >= 0)
        scheduleFlush();
}

void KivoCodeEditor::AutoFold::scheduleFlush()
{
    // One posted callback serves all batches that end before it runs, as the pending range goes on
    // growing until then.
    if (m_flushPosted)
        return;
    m_flushPosted = true;
    // The callback may run after this object is gone, for instance when setShowFoldedData(true)
    // resets it, so it holds only a weak pointer.
    std::weak_ptr<AutoFold*> alive = m_alive;
    Context::addPendingCallback([alive] {
        if (const std::shared_ptr<AutoFold*> self = alive.lock()) {
            (*self)->m_flushPosted = false;
            (*self)->flush();
        }
    });
}

void KivoCodeEditor::AutoFold::flush()
{
    const TextDocument* source = m_panel->m_source.get();
    const int size = source->length();
    // An emptied text has nothing to scan, and all its folds go at once.
    if (size == 0) {
        m_pendingStart = -1;
        m_pendingLength = 0;
        while (!m_folds.empty())
            deleteFold(m_folds.size() - 1);
        return;
    }
    if (m_pendingStart < 0)
        return;
    ++m_flushCount;
    const int begin = std::min(m_pendingStart, size);
    const int count = m_pendingLength;
    m_pendingStart = -1;
    m_pendingLength = 0;
    // The rescan covers whole lines: from the line feed before the range to
    // the one after it. Only those lines are read: a big text is not joined.
    auto isLineFeed = [source](int position) { return source->at(position).unicode() == u'\n'; };
    int lineStart = 0;
    const int last = std::min(begin, size - 1);
    if (isLineFeed(last)) {
        lineStart = last;
    } else {
        // A line start counts only when a line feed stands right before it, so the walk goes back
        // over lines that begin in another way. With no such line the rescan starts at 0.
        for (int line = source->lineOf(last); line > 0; --line) {
            const int start = source->lineStart(line);
            if (isLineFeed(start - 1)) {
                lineStart = start - 1;
                break;
            }
        }
    }
    int end = size;
    // The search for the end starts at least one past lineStart; otherwise the line feed that
    // opens the region could be taken for the one that closes it.
    const int from = std::max(std::min(size, begin + count), lineStart + 1);
    if (from < size && isLineFeed(from)) {
        end = from;
    } else if (from < size) {
        for (int line = source->lineOf(from) + 1; line < source->lineCount(); ++line) {
            const int start = source->lineStart(line);
            if (start - 1 >= from && isLineFeed(start - 1)) {
                end = start - 1;
                break;
            }
        }
    }
    const TextDocumentTransform::Range rescan{lineStart, end - 1};
    // Folds touching the rescanned lines are dropped here and made again below if their literal
    // still stands. Counting down keeps the indexes still to be visited right after each erase.
    for (size_t i = m_folds.size(); i-- > 0;) {
        if (!m_folds[i]->isValid() || m_folds[i]->range().intersects(rescan))
            deleteFold(i);
    }
    // The lines with the line feed that ends them: a literal closed after
    // it holds a line break and does not fold.
    const KString text = source->mid(lineStart, std::min(size, end + 1) - lineStart);
    const int regionEnd = end - lineStart;
    int p = 0;
    for (;;) {
        // The opening and closing marks are two characters each, which is where the steps of 2
        // below come from.
        const int open = text.indexOf(m_opening, p);
        if (open < 0 || open >= regionEnd)
            break;
        const int close = text.indexOf(m_closing, open + 2);
        if (close < 0)
            break;
        const int lineBreak = indexOfLineBreak(text, open + 2);
        if (lineBreak >= 0 && lineBreak < close) {
            // A literal broken by a line end is skipped, and the search goes on at the break, so a
            // complete literal on the next line is still found.
            p = lineBreak;
            continue;
        }
        // The fold takes in both marks: open 4 and close 9 give length 7, positions 4 to 10 of the
        // text read. A null answer is not stored.
        if (Fold* fold = m_panel->m_transform->addFold(m_group, lineStart + open, close + 2 - open))
            m_folds.push_back(fold);
        p = close + 2;
    }
}

// NUL marks.

KivoCodeEditor::NulMarks::NulMarks(KivoCodeEditor* panel) : m_panel(panel)
{
    m_group = m_panel->m_transform->newGroup();
    m_panel->m_source->addNotifier(this);
}

KivoCodeEditor::NulMarks::~NulMarks()
{
    m_panel->m_source->removeNotifier(this);
    m_panel->m_transform->removeGroup(m_group);
}

void KivoCodeEditor::NulMarks::contentsChange(TextDocument*, int position, int removed, int added)
{
    // The changed text, in positions after the change.
    if (m_from < 0) {
        m_from = position;
        m_to = position + added;
        return;
    }
    // The end first loses the removed text, but never falls below the change's position; then the
    // added text is counted in. With 10 to 15 stored, replacing two characters at 12 by four gives
    // 13 and then 17.
    if (m_to > position)
        m_to = std::max(position, m_to - removed);
    m_to = std::max(m_to, position) + added;
    m_from = std::min(m_from, position);
}

void KivoCodeEditor::NulMarks::batchEnded(TextDocument*, unsigned changes)
{
    // A batch without a text change leaves the stored range for a later one.
    if (!(changes & TextDocument::TextChange) || m_from < 0)
        return;
    TextDocument* source = m_panel->m_source.get();
    const int from = std::max(0, m_from);
    const int to = std::min(m_to, source->length());
    // The range is forgotten before any mark is added, so the next change starts a new one.
    m_from = m_to = -1;
    // Marks whose NUL went; then new NULs in the changed text.
    std::vector<TextDocumentTransform::Insertion*> kept;
    std::vector<int> marked;
    for (TextDocumentTransform::Insertion* mark : m_marks) {
        // A mark stays only while a NUL still stands at its position; the others are deleted here,
        // which m_marks owns.
        if (mark->isValid() && source->at(mark->position()).unicode() == 0) {
            kept.push_back(mark);
            marked.push_back(mark->position());
        } else {
            delete mark;
        }
    }
    m_marks = std::move(kept);
    // New marks are appended to m_marks in the order they are found, not by position, so the
    // positions are sorted for the binary search below.
    std::sort(marked.begin(), marked.end());
    // The changed text is read in pieces: a position lookup per code unit
    // would walk the chunk tree 200 million times for a 200 MB file.
    constexpr int Piece = 1 << 16;
    // A range of 150000 units is read as 65536, 65536 and 18928. A NUL is one code unit, so no
    // piece boundary can split it.
    for (int start = from; start < to; start += Piece) {
        const KString piece = source->mid(start, std::min(Piece, to - start));
        for (int i = piece.indexOf(KChar(char16_t(0))); i >= 0; i = piece.indexOf(KChar(char16_t(0)), i + 1)) {
            const int q = start + i;
            // A NUL in the changed range can be one that kept its mark; it must not get a second.
            if (std::binary_search(marked.begin(), marked.end(), q))
                continue;
            TextDocumentTransform::Insertion* mark = m_panel->m_transform->addInsertion(m_group, q);
            // U+2400 is Unicode's visible symbol for NUL. The source text itself is not changed.
            mark->setText(KString(KChar(char16_t(0x2400))));
            mark->setColor(Color::fromRgbF(0.55f, 0.55f, 0.55f));
            m_marks.push_back(mark);
        }
    }
}

// The panel's watcher of the source.

KivoCodeEditor::SourceWatcher::SourceWatcher(KivoCodeEditor* panel) : m_panel(panel)
{
    m_panel->m_source->addNotifier(this);
}

KivoCodeEditor::SourceWatcher::~SourceWatcher()
{
    m_panel->m_source->removeNotifier(this);
}

void KivoCodeEditor::SourceWatcher::batchEnded(TextDocument*, unsigned changes)
{
    // The handle follows the cursor and the text.
    if (m_panel->m_liveValues)
        m_panel->m_liveValues->markDirty();
    // Cursor moves alone leave the arrows as they are. The text callback comes last, when arrows
    // and gutter already match the new text.
    if (changes & TextDocument::TextChange) {
        m_panel->syncFoldHandles(false);
        if (m_panel->m_textChanged)
            m_panel->m_textChanged();
    }
}

// The panel's folds.

void KivoCodeEditor::setShowFoldedData(bool show)
{
    if (show == showFoldedData())
        return;
    // Showing the data drops the AutoFold, whose destructor deletes its folds; hiding it makes a
    // new one, which queues the whole text for a scan.
    if (show)
        m_autoFold.reset();
    else
        m_autoFold = std::make_unique<AutoFold>(this);
    syncFoldHandles(true);
}

void KivoCodeEditor::openText(const KString& text, const KString& undoRecord)
{
    // The length of the incoming text decides on plain mode before setText runs, since the old
    // mode would otherwise still hold during the load.
    beginOpen(text.length() > PlainTextLimit);
    // The last build's errors belong to the text it read.
    m_errors->clearErrorBars();
    m_errors->clearFileErrors();
    m_undo->beginLoad();
    m_source->setText(text);
    m_source->setCursor(m_source->cursorAtStart());
    m_undo->endLoad();
    // endOpen reads the fold blocks from m_undo, so a record has to be restored before it is
    // called.
    if (!undoRecord.isEmpty())
        m_undo->restore(undoRecord);
    endOpen();
}

void KivoCodeEditor::beginOpen(bool plain)
{
    // The panel's folds and braces refer to the old text.
    m_transform->removeGroup(m_foldGroup);
    // The entries are dropped without deleting their folds, which belonged to the group removed
    // above.
    m_foldArrows.clear();
    m_foldArrowLines.clear();
    m_arrowHidden.clear();
    m_arrowSteps.clear();
    m_arrowShifts.clear();
    m_nestedFolds.clear();
    clearBraces();
    // -1 says the braces were never read: followEditInArrows then refuses, and updateBraces reads
    // every line.
    m_braceTextLength = -1;
    // Plain text is not coloured while it loads.
    if (plain)
        setPlainText(true);
}

void KivoCodeEditor::endOpen()
{
    const int textLength = m_source->length();
    // The limit is checked again on the text the source really holds; a text of exactly
    // PlainTextLimit characters is not plain.
    if (textLength > PlainTextLimit) {
        setPlainText(true);
        m_plainNotice = KString::fromUtf8(std::to_string(textLength) +
            " characters: shown as plain text, without the source model, folds or colours");
        KLog() << "KivoCodeEditor: " << m_plainNotice;
    } else {
        setPlainText(false);
        m_plainNotice = KString();
    }
    refreshNotice();
    // Another file: its own source model, parsed now.
    if (!m_plainText) {
        m_outline->reset();
        m_outline->refreshIfPending();
    }
    // Stored blocks outside the text, or crossing another, are dropped.
    const int length = m_plainText ? -1 : m_source->length();
    for (const auto& [start, count] : m_undo->foldBlocks()) {
        if (m_plainText)
            break;
        // Comparing with length - count avoids an overflow in start + count for a bad stored
        // block. In a text of 100, a block of 10 at 90 passes and one at 91 is dropped.
        if (start < 0 || count <= 0 || start > length - count) {
            KLog() << "KivoCodeEditor: a stored fold block outside the text is dropped";
            continue;
        }
        // Every restored fold starts in m_nestedFolds; the forced sync below sorts the visible
        // ones out and gives them arrows.
        if (Fold* fold = m_transform->addFold(m_foldGroup, start, count))
            m_nestedFolds.push_back(fold);
    }
    syncFoldHandles(true);
}

// Brings arrows, stored blocks and gutter in line with the text. Without force an edit is followed
// in place where possible; force always rebuilds, as is needed after folds were added, deleted or
// switched.
void KivoCodeEditor::syncFoldHandles(bool force)
{
    if (!force && !m_plainText && followEditInArrows())
        return;
    // A rebuild makes every arrow again from the braces and folds.
    m_arrowSteps.clear();
    m_arrowShifts.clear();
    m_foldArrowLines.clear();
    m_arrowHidden.clear();
    // All panel folds are gathered into work, and each one is then deleted, kept as nested or
    // given an arrow, so none is lost or held twice.
    std::vector<Fold*> work = std::move(m_nestedFolds);
    m_nestedFolds.clear();
    for (const auto& entry : m_foldArrows) {
        if (entry.second.fold)
            work.push_back(entry.second.fold);
    }
    m_foldArrows.clear();
    if (m_plainText) {
        // No blocks are read from plain text.
        removeFoldArrowItems();
        for (Fold* fold : work)
            delete fold;
        clearBraces();
        m_braceTextLength = -1;
        updateGutter(true);
        return;
    }
    bool foldsChanged = force;
    std::vector<Fold*> shown;
    for (Fold* fold : work) {
        if (!fold->isValid()) {
            delete fold;
            foldsChanged = true;
        } else if (fold->folded()) {
            // A fold lying inside another fold has no display line of its own, so it is kept
            // without an arrow until the outer one opens.
            m_nestedFolds.push_back(fold);
        } else {
            shown.push_back(fold);
        }
    }
    // Only enabled folds of several lines hide lines; the display line of a
    // visible source line is its number less the hidden lines above it.
    std::vector<Fold*> collapsed = shown;
    collapsed.insert(collapsed.end(), m_nestedFolds.begin(), m_nestedFolds.end());
    std::vector<std::pair<int, int>> hidden = hiddenLines(collapsed);
    bool dropped = false;
    for (Fold* fold : shown) {
        const int line = displayLineOf(m_source->lineOf(fold->range().first), hidden);
        if (m_foldArrows.count(line)) {
            // Two folds on one display line keep one arrow.
            delete fold;
            dropped = true;
            continue;
        }
        m_foldArrows[line] = {line, fold, nextArrowSerial(), fold->range().first, fold->length(), {}};
    }
    // Deleting a fold brings its lines back, so the hidden lines have to be computed again before
    // the braces are placed by them.
    if (dropped) {
        foldsChanged = true;
        hidden = hiddenLines(panelFolds());
    }
    // A block folds from the "{" that ends its line to its "}", unless the
    // "{" lies in a folded range.
    collapsed = panelFolds();
    // The lambda walks the list just read again, because the earlier one may hold folds deleted
    // above.
    auto insideFold = [&](int position) {
        for (const Fold* fold : collapsed) {
            if (fold->isEnabled() && fold->range().holds(position))
                return true;
        }
        return false;
    };
    updateBraces();
    std::vector<size_t> open;
    // The indexes in open form a stack: each "}" takes the last "{" off it. A "}" with no partner
    // is ignored, and a "{" that is never closed gets no arrow.
    for (size_t i = 0; i < m_braces.size(); ++i) {
        const Brace brace = braceAt(i);
        if (brace.open) {
            open.push_back(i);
            continue;
        }
        if (open.empty())
            continue;
        const Brace opening = braceAt(open.back());
        open.pop_back();
        // The test comes after the pop, so a block that cannot fold still pairs its braces and the
        // outer blocks stay matched.
        if (!opening.foldable || insideFold(opening.position))
            continue;
        const int line = displayLineOf(opening.line, hidden);
        // A line that already has an arrow keeps it, so a folded block goes before an open one.
        if (!m_foldArrows.count(line)) {
            const int start = opening.position + 1;
            // The range lies between the braces: "{" at 20 and "}" at 50 give start 21 and length
            // 29. A null fold means the block is open.
            m_foldArrows[line] = {line, nullptr, nextArrowSerial(), start, brace.position - start, {}};
        }
    }
    for (const auto& [line, entry] : m_foldArrows) {
        if (entry.fold)
            m_foldArrowLines.push_back(line);
    }
    // The hidden lines are kept for followEditInArrows, which may keep the arrows' line keys only
    // while these stay the same.
    m_arrowHidden = std::move(hidden);
    placeFoldArrows();
    saveFoldBlocks();
    updateGutter(foldsChanged);
}

// Braces from the gap onward are stored without the pending shift: with a gap of 3 and a shift of
// 2, a stored 40 at index 5 reads as 42. Code that needs a brace's place in the text must read it
// through here.
KivoCodeEditor::Brace KivoCodeEditor::braceAt(size_t index) const
{
    Brace brace = m_braces[index];
    if (index >= m_braceGap) {
        brace.position += m_braceShift;
        brace.line += m_braceLineShift;
    }
    return brace;
}

// Moves the gap without changing what braceAt returns: braces that come to lie before it take the
// shift in, and those that come to lie after it give it up. The work grows with the distance
// moved, not with the number of braces.
void KivoCodeEditor::moveBraceGap(size_t to)
{
    for (size_t i = m_braceGap; i < to; ++i) {
        m_braces[i].position += m_braceShift;
        m_braces[i].line += m_braceLineShift;
    }
    for (size_t i = to; i < m_braceGap; ++i) {
        m_braces[i].position -= m_braceShift;
        m_braces[i].line -= m_braceLineShift;
    }
    m_braceGap = to;
}

void KivoCodeEditor::clearBraces()
{
    m_braces.clear();
    m_braceGap = 0;
    m_braceShift = 0;
    m_braceLineShift = 0;
}

// Reads again the braces of the changed lines, or of the whole text when the old list cannot be
// reused, and reports what was read and whether the lines, kinds and foldability of those braces
// stayed the same.
KivoCodeEditor::BraceChange KivoCodeEditor::updateBraces()
{
    const auto [changedFrom, changedTo] = m_lexer->takeChangedRange();
    const int length = m_source->length();
    const int lines = m_source->lineCount();
    int firstLine = 0;
    int lastLine = lines - 1;
    BraceChange change;
    std::vector<Brace> old;
    // The first brace at or after a position.
    auto braceFrom = [this](size_t from, int position) {
        // A binary search that reads through braceAt, since the stored positions alone are not in
        // order across the gap.
        size_t low = from;
        size_t high = m_braces.size();
        while (low < high) {
            const size_t middle = low + (high - low) / 2;
            if (braceAt(middle).position < position)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    };
    size_t first = 0;
    size_t last = 0;
    if (m_braceTextLength < 0) {
        clearBraces();
    } else if (changedFrom > changedTo) {
        // The chunks did not change: the text did not either.
        if (length == m_braceTextLength && lines == m_braceLineCount) {
            change.partial = true;
            change.sameShape = true;
            return change;
        }
        clearBraces();
    } else {
        // Whole lines over the split range. The braces after them move:
        // those after the gap are read through one shift, so that a key
        // moves only the braces between this edit and the last one.
        firstLine = m_source->lineOf(std::clamp(changedFrom, 0, length));
        lastLine = m_source->lineOf(std::clamp(changedTo, 0, length));
        const int dirtyStart = m_source->lineStart(firstLine);
        const int dirtyEnd = lastLine + 1 < lines ? m_source->lineStart(lastLine + 1) : length + 1;
        const int delta = length - m_braceTextLength;
        const int lineDelta = lines - m_braceLineCount;
        // The end of the changed lines in positions before the edit: with a text grown from 100 to
        // 103 and an end now at 40, it was at 37. The list still holds old positions, so it is
        // searched with this value.
        const int oldEnd = dirtyEnd - delta;
        first = braceFrom(0, dirtyStart);
        last = braceFrom(first, oldEnd);
        for (size_t i = first; i < last; ++i)
            old.push_back(braceAt(i));
        // The gap is moved while the old shift still holds. Only then does the shift grow, so it
        // moves exactly the braces behind the lines read again.
        moveBraceGap(last);
        m_braceShift += delta;
        m_braceLineShift += lineDelta;
        change.partial = true;
        change.sameShape = lineDelta == 0;
        change.dirtyStart = dirtyStart;
        change.dirtyEnd = dirtyEnd;
        change.oldDirtyEnd = oldEnd;
        change.delta = delta;
    }
    m_braceTextLength = length;
    m_braceLineCount = lines;
    std::vector<Brace> fresh;
    for (int line = firstLine; line <= lastLine; ++line) {
        const KivoTextLineLexer::LineTokens tokens = m_lexer->lineTokens(line);
        bool lastOpen = false;
        for (const KivoTextLineLexer::Token& token : tokens.tokens) {
            if (token.kind == KivoTextLineLexer::LineComment || token.kind == KivoTextLineLexer::BlockComment)
                continue;
            // A token after a "{" on its line: the "{" does not end it.
            if (lastOpen)
                fresh.back().foldable = false;
            // Comments are skipped before this, so a "{" followed only by a comment stays
            // foldable, while in "{ }" the "}" clears the mark of its "{".
            lastOpen = token.kind == Silver::T_LBRACE;
            if (token.kind == Silver::T_LBRACE || token.kind == Silver::T_RBRACE)
                fresh.push_back({tokens.lineStart + token.start, line, token.kind == Silver::T_LBRACE, true});
        }
    }
    change.firstLine = firstLine;
    change.lastLine = lastLine;
    change.first = first;
    change.count = fresh.size();
    // Positions are left out of the comparison: typing inside a line moves its braces but keeps
    // the shape.
    change.sameShape = change.sameShape && old.size() == fresh.size() &&
        std::equal(old.begin(), old.end(), fresh.begin(), [](const Brace& a, const Brace& b) {
            return a.line == b.line && a.open == b.open && a.foldable == b.foldable;
        });
    // The braces read again lie before the gap, so they are kept as they are.
    if (fresh.size() == last - first) {
        std::copy(fresh.begin(), fresh.end(), m_braces.begin() + ptrdiff_t(first));
    } else {
        m_braces.erase(m_braces.begin() + ptrdiff_t(first), m_braces.begin() + ptrdiff_t(last));
        m_braces.insert(m_braces.begin() + ptrdiff_t(first), fresh.begin(), fresh.end());
        // The new braces hold true positions, so the gap moves to just behind them: first 4 with
        // three new braces puts it at 7.
        m_braceGap = first + fresh.size();
    }
    return change;
}

// Updates the arrows for an edit that kept the shape of the braces and the hidden lines. False
// asks the caller for a full rebuild, which is sound at each of these returns because the rebuild
// makes all entries anew.
bool KivoCodeEditor::followEditInArrows()
{
    if (m_braceTextLength < 0)
        return false;
    // The panel's folds keep the states the last rebuild sorted them by.
    std::vector<Fold*> folds = m_nestedFolds;
    for (const Fold* fold : m_nestedFolds) {
        if (!fold->isValid() || !fold->folded())
            return false;
    }
    for (int line : m_foldArrowLines) {
        const auto it = m_foldArrows.find(line);
        if (it == m_foldArrows.end() || !it->second.fold)
            return false;
        Fold* fold = it->second.fold;
        if (!fold->isValid() || fold->folded())
            return false;
        folds.push_back(fold);
    }
    // The arrows are keyed by display line, and a change in the hidden lines would shift those
    // keys.
    if (hiddenLines(folds) != m_arrowHidden)
        return false;
    const BraceChange change = updateBraces();
    if (!change.partial || !change.sameShape)
        return false;
    if (change.firstLine <= change.lastLine) {
        // No fold over the lines read again, none hidden or joined to
        // another display line.
        const TextDocumentTransform::Range read{change.dirtyStart - 1, change.dirtyEnd};
        // The range read starts one before the first changed line, so a fold over the line break
        // in front of it also counts.
        for (const Fold* fold : folds) {
            if (fold->range().intersects(read))
                return false;
        }
        for (const auto& [first, last] : m_arrowHidden) {
            if (first - 1 <= change.lastLine + 1 && last >= change.firstLine)
                return false;
        }
    }
    // A "}" there closing an earlier block moves that block's end: its "{"
    // is found walking back from the lines read again (a rebuild when it is
    // far).
    int unmatched = 0;
    int depth = 0;
    // Counts each "}" whose "{" lies before the lines read again; a line "} else {" has one.
    for (size_t i = change.first; i < change.first + change.count; ++i) {
        depth += braceAt(i).open ? 1 : -1;
        if (depth < 0) {
            ++unmatched;
            depth = 0;
        }
    }
    std::vector<size_t> openers;
    depth = 0;
    constexpr size_t MaxWalk = 65536;
    // Walks back over complete inner blocks and gathers one "{" for each unmatched "}", the
    // innermost first.
    for (size_t j = change.first; int(openers.size()) < unmatched && j-- > 0;) {
        if (change.first - j > MaxWalk)
            return false;
        if (!braceAt(j).open)
            ++depth;
        else if (depth == 0)
            openers.push_back(j);
        else
            --depth;
    }
    if (int(openers.size()) < unmatched)
        return false;
    if (change.delta != 0)
        addArrowStep(change.dirtyStart, change.oldDirtyEnd, change.delta);
    // Entries written below are stamped with this count, so arrowPosition applies only later edits
    // to them. The step for this edit has to be recorded first, or it would be applied to them
    // again.
    const uint32_t steps = uint32_t(m_arrowSteps.size());
    const size_t end = change.first + change.count;
    for (size_t i = change.first; i < end; ++i) {
        const Brace brace = braceAt(i);
        if (!brace.open || !brace.foldable)
            continue;
        const auto it = m_foldArrows.find(displayLineOf(brace.line, m_arrowHidden));
        if (it == m_foldArrows.end() || it->second.fold)
            continue;
        FoldArrow& entry = it->second;
        // Its "}" among the braces read again, or after them where the
        // edit moved it.
        int close = -1;
        int depth = 0;
        for (size_t j = i + 1; j < end && close < 0; ++j) {
            const Brace next = braceAt(j);
            if (next.open)
                ++depth;
            else if (depth-- == 0)
                close = next.position;
        }
        // The closing brace lies behind the lines read again. The old end is carried forward from
        // the entry's own stamp, so this has to come before the entry is overwritten: an end at 50
        // with three characters added before it gives 53.
        if (close < 0)
            close = arrowPosition(entry.start + entry.length, entry.edits);
        entry.start = brace.position + 1;
        entry.length = close - entry.start;
        entry.edits = steps;
    }
    // The earlier blocks the lines read again close, innermost first.
    size_t closer = change.first;
    for (size_t opener : openers) {
        depth = 0;
        int close = -1;
        // closer is not reset between openers: each search goes on behind the "}" found for the
        // block inside it.
        for (; closer < end && close < 0; ++closer) {
            if (braceAt(closer).open)
                ++depth;
            else if (depth-- == 0)
                close = braceAt(closer).position;
        }
        const Brace brace = braceAt(opener);
        // This comes after the search, so a "{" that cannot fold still uses up its own "}".
        if (!brace.foldable)
            continue;
        const auto it = m_foldArrows.find(displayLineOf(brace.line, m_arrowHidden));
        if (it == m_foldArrows.end() || it->second.fold)
            continue;
        FoldArrow& entry = it->second;
        const int start = arrowPosition(entry.start, entry.edits);
        // The arrow on that display line can belong to another block, whose range must not be
        // overwritten.
        if (start != brace.position + 1)
            continue;
        entry.start = start;
        entry.length = close - start;
        entry.edits = steps;
    }
    for (int line : m_foldArrowLines) {
        FoldArrow& entry = m_foldArrows.find(line)->second;
        entry.start = entry.fold->range().first;
        entry.length = entry.fold->length();
        entry.edits = steps;
    }
    // The composed steps grow with every edit; now and then they are written
    // into the arrows.
    if (m_arrowShifts.size() > 4096)
        settleArrows();
    placeFoldArrows();
    saveFoldBlocks();
    updateGutter(false);
    return true;
}

void KivoCodeEditor::addArrowStep(int dirtyStart, int oldDirtyEnd, int delta)
{
    m_arrowSteps.push_back({oldDirtyEnd, delta});
    if (m_arrowShifts.empty())
        m_arrowShifts.push_back({std::numeric_limits<int>::min(), 0, false});
    // The piece holding the original position that now lies at `current`:
    // live pieces show increasing, disjoint ranges of the text.
    auto split = [this](int current) {
        for (size_t i = 0; i < m_arrowShifts.size(); ++i) {
            const ArrowShift piece = m_arrowShifts[i];
            if (piece.dead)
                continue;
            const bool lastPiece = i + 1 == m_arrowShifts.size();
            // The sum is made in 64 bits, because the first piece starts at the smallest int and a
            // negative shift would overflow.
            if (!lastPiece && int64_t(m_arrowShifts[i + 1].from) + piece.shift <= current)
                continue;
            const int64_t origin = std::max<int64_t>(piece.from, int64_t(current) - piece.shift);
            if (!lastPiece && origin >= m_arrowShifts[i + 1].from)
                return i + 1;
            if (origin == piece.from)
                return i;
            // The piece is cut in two with the same shift, so no position changes until the edit's
            // own shift is added.
            m_arrowShifts.insert(m_arrowShifts.begin() + ptrdiff_t(i) + 1, {int(origin), piece.shift, false});
            return i + 1;
        }
        return m_arrowShifts.size();
    };
    const size_t from = split(dirtyStart);
    // The second cut is not before the first, so the index in from stays right after its insert.
    const size_t to = std::max(from, split(oldDirtyEnd));
    for (size_t i = from; i < to; ++i)
        m_arrowShifts[i].dead = true;
    for (size_t i = to; i < m_arrowShifts.size(); ++i)
        m_arrowShifts[i].shift += delta;
}

int KivoCodeEditor::arrowPosition(int position, uint32_t edits) const
{
    // Entries stamped 0 can be older than many edits; a search in the merged pieces spares them
    // the replay. The piece before the first one that starts past the position is the one that
    // holds it.
    if (edits == 0) {
        const auto it = std::upper_bound(m_arrowShifts.begin(), m_arrowShifts.end(), position,
            [](int p, const ArrowShift& piece) { return p < piece.from; });
        return it == m_arrowShifts.begin() ? position : position + std::prev(it)->shift;
    }
    for (size_t i = edits; i < m_arrowSteps.size(); ++i) {
        // A threshold is given in positions just before its own step, so the steps must be applied
        // in order. A step with threshold 40 and delta -5 takes 50 to 45 and leaves 30.
        if (position >= m_arrowSteps[i].threshold)
            position += m_arrowSteps[i].delta;
    }
    return position;
}

void KivoCodeEditor::settleArrows() const
{
    if (m_arrowSteps.empty())
        return;
    for (auto& entry : m_foldArrows) {
        FoldArrow& arrow = entry.second;
        // Both ends are worked out before the entry changes, since the second still needs the old
        // start and stamp.
        const int start = arrowPosition(arrow.start, arrow.edits);
        const int end = arrowPosition(arrow.start + arrow.length, arrow.edits);
        arrow.start = start;
        arrow.length = end - start;
        arrow.edits = 0;
    }
    // The lists may go only after every arrow has been written; a stamp of 0 with empty lists then
    // means the position is current.
    m_arrowSteps.clear();
    m_arrowShifts.clear();
}

std::vector<KivoCodeEditor::Fold*> KivoCodeEditor::panelFolds() const
{
    std::vector<Fold*> folds = m_nestedFolds;
    for (const auto& entry : m_foldArrows) {
        if (entry.second.fold)
            folds.push_back(entry.second.fold);
    }
    return folds;
}

std::vector<std::pair<int, int>> KivoCodeEditor::hiddenLines(const std::vector<Fold*>& folds) const
{
    // Line i is hidden when the line break that ends line i - 1 lies in an
    // enabled fold: the lines starting in [first + 1, last + 1] of each.
    const int count = m_source->lineCount();
    std::vector<std::pair<int, int>> ranges;
    for (const Fold* fold : folds) {
        // Folds inside another one add nothing, as the outer fold already hides their lines.
        if (fold->folded() || !fold->isEnabled() || !fold->isValid())
            continue;
        const int from = m_source->lineOf(fold->range().first) + 1;
        const int to = std::min(m_source->lineOf(fold->range().last + 1), count - 1);
        if (from <= to)
            ranges.emplace_back(from, to);
    }
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto& range : ranges) {
        // Ranges that overlap or touch are joined: 5 to 7 and 8 to 9 become 5 to 9. displayLineOf
        // counts on sorted ranges that do not overlap.
        if (!merged.empty() && range.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, range.second);
        else
            merged.push_back(range);
    }
    return merged;
}

int KivoCodeEditor::displayLineOf(int sourceLine, const std::vector<std::pair<int, int>>& hidden)
{
    // A hidden line shows on the display line its range joins.
    int hiddenBefore = 0;
    for (const auto& [first, last] : hidden) {
        if (first > sourceLine)
            break;
        if (sourceLine <= last)
            return first - 1 - hiddenBefore;
        hiddenBefore += last - first + 1;
    }
    return sourceLine - hiddenBefore;
}

bool KivoCodeEditor::activateFoldArrow(int line, uint64_t serial)
{
    const auto it = m_foldArrows.find(line);
    // A rebuild gives each arrow a new serial, so a request made for an earlier arrow on this line
    // is refused.
    if (it == m_foldArrows.end() || it->second.serial != serial)
        return false;
    // The entry's start and length may lag behind recent edits and must be current before a fold
    // is made from them.
    settleArrows();
    ++m_foldToggleDepth;
    FoldArrow& entry = it->second;
    if (entry.fold) {
        delete entry.fold;
        entry.fold = nullptr;
    } else {
        entry.fold = m_transform->addFold(m_foldGroup, entry.start, entry.length);
        // The source cursor leaves the folded text.
        m_source->setCursor(m_transform->cursorToSource(m_display->cursor()));
    }
    --m_foldToggleDepth;
    // The rebuild replaces the map's entries, so it and entry must not be used after this call.
    syncFoldHandles(true);
    return true;
}

void KivoCodeEditor::revealRange(int start, int length, bool remove)
{
    auto matches = [&](const Fold* fold) {
        const TextDocumentTransform::Range& range = fold->range();
        // Ranges include their last position: start 30 and length 5 test 30 to 34. With length 0
        // only the point itself is tested.
        if (length > 0)
            return range.intersects({start, start + length - 1});
        return range.holds(start);
    };
    bool matched = false;
    auto visit = [&](Fold*& fold) {
        const bool match = matches(fold);
        matched = matched || match;
        if (remove) {
            if (match) {
                delete fold;
                fold = nullptr;
            }
        } else {
            // Without remove, folds over the range are switched off and all others switched on, so
            // the next call also ends the effect of the last one.
            fold->setEnabled(!match);
        }
    };
    for (int line : m_foldArrowLines) {
        Fold*& fold = m_foldArrows.find(line)->second.fold;
        if (fold)
            visit(fold);
    }
    for (Fold*& fold : m_nestedFolds)
        visit(fold);
    // Deleted nested folds left null entries, which the rebuild would follow; an arrow entry may
    // keep its null, as the rebuild skips it.
    m_nestedFolds.erase(std::remove(m_nestedFolds.begin(), m_nestedFolds.end(), nullptr), m_nestedFolds.end());
    if (remove && !matched)
        return;
    syncFoldHandles(true);
}

void KivoCodeEditor::revealCursor(const TextCursor& cursor)
{
    // Without a selection the length is 0, and the folds that hold the cursor's position are
    // removed.
    revealRange(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart(), true);
}

void KivoCodeEditor::saveFoldBlocks()
{
    // Stores start and length of the panel's own folds, nested and disabled ones included, in the
    // form endOpen reads them back. Automatic folds are not among them.
    std::vector<UndoStack::FoldBlock> blocks;
    for (int line : m_foldArrowLines) {
        if (const Fold* fold = m_foldArrows.find(line)->second.fold)
            blocks.emplace_back(fold->range().first, fold->length());
    }
    for (const Fold* fold : m_nestedFolds)
        blocks.emplace_back(fold->range().first, fold->length());
    m_undo->setFoldBlocks(blocks);
}

void KivoCodeEditor::updateGutter(bool force)
{
    const int count = m_source->lineCount();
    // Without force only the line count is compared, which keeps an edit within a line cheap.
    if (!force && count == m_gutterLineCount)
        return;
    std::vector<std::pair<int, int>> hidden = hiddenLines(panelFolds());
    if (count == m_gutterLineCount && hidden == m_gutterHidden)
        return;
    m_gutterLineCount = count;
    m_gutterHidden = std::move(hidden);
    int last = count;
    // When the text's end is hidden, the first hidden index equals the number of the last visible
    // line: 120 lines with 95 to 119 hidden need two digits, not three.
    if (!m_gutterHidden.empty() && m_gutterHidden.back().second == count - 1)
        last = std::max(1, m_gutterHidden.back().first);
    const int width = int(std::to_string(last).size());
    std::string text;
    text.reserve(size_t(count) * size_t(width + 1));
    size_t next = 0;
    char number[16];
    for (int line = 0; line < count; ++line) {
        if (next < m_gutterHidden.size() && line >= m_gutterHidden[next].first) {
            // Jumps to the last hidden line; the loop's own step then goes on to the next visible
            // one.
            line = m_gutterHidden[next++].second;
            continue;
        }
        // Numbers are padded on the left to one width: line index 6 at width 3 gives two spaces, 7
        // and a line feed. The returned count includes the line feed.
        const int digits = std::snprintf(number, sizeof number, "%*d\n", width, line + 1);
        text.append(number, size_t(digits));
    }
    KString gutter = KString::fromUtf8(text);
    // The comparison has to come before the move. The gutter is written in either case, but the
    // callback hears only of a changed text.
    const bool changed = gutter != m_gutterText;
    m_gutterText = std::move(gutter);
    m_gutterCharacterWidth = width;
    writeGutter();
    if (changed && m_gutterChanged)
        m_gutterChanged();
}
