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

namespace {

// Serials of fold arrows, process-wide.
std::atomic<uint64_t> g_arrowSerial{1};

uint64_t nextArrowSerial()
{
    return g_arrowSerial.fetch_add(1);
}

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
    if (m_panel->m_source->length() > 0) {
        m_pendingStart = 0;
        m_pendingLength = m_panel->m_source->length();
        scheduleFlush();
    }
}

KivoCodeEditor::AutoFold::~AutoFold()
{
    m_alive.reset();
    while (!m_folds.empty())
        deleteFold(m_folds.size() - 1);
    m_panel->m_source->removeNotifier(this);
}

void KivoCodeEditor::AutoFold::deleteFold(size_t index)
{
    Fold* fold = m_folds[index];
    m_folds.erase(m_folds.begin() + long(index));
    delete fold;
}

void KivoCodeEditor::AutoFold::contentsChange(TextDocument*, int position, int removed, int added)
{
    if (m_pendingStart < 0) {
        m_pendingStart = position;
        m_pendingLength = added;
        return;
    }
    if (position >= m_pendingStart + m_pendingLength) {
        m_pendingLength = position - m_pendingStart + added;
        return;
    }
    int start = m_pendingStart;
    int length = m_pendingLength;
    if (position < start) {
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
    if (m_flushPosted)
        return;
    m_flushPosted = true;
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
    const KString& text = m_panel->m_source->text();
    const int size = text.length();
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
    // The rescan covers whole lines: from the line feed before the range to the one after it.
    int lineStart = 0;
    for (int i = std::min(begin, size - 1); i >= 0; --i) {
        if (text.at(i).unicode() == u'\n') {
            lineStart = i;
            break;
        }
    }
    int end = size;
    for (int i = std::max(std::min(size, begin + count), lineStart + 1); i < size; ++i) {
        if (text.at(i).unicode() == u'\n') {
            end = i;
            break;
        }
    }
    const TextDocumentTransform::Range rescan{lineStart, end - 1};
    for (size_t i = m_folds.size(); i-- > 0;) {
        if (!m_folds[i]->isValid() || m_folds[i]->range().intersects(rescan))
            deleteFold(i);
    }
    int p = lineStart;
    for (;;) {
        const int open = text.indexOf(m_opening, p);
        if (open < 0 || open >= end)
            break;
        const int close = text.indexOf(m_closing, open + 2);
        if (close < 0)
            break;
        const int lineBreak = indexOfLineBreak(text, open + 2);
        if (lineBreak >= 0 && lineBreak < close) {
            p = lineBreak;
            continue;
        }
        if (Fold* fold = m_panel->m_transform->addFold(m_group, open, close + 2 - open))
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
    if (m_to > position)
        m_to = std::max(position, m_to - removed);
    m_to = std::max(m_to, position) + added;
    m_from = std::min(m_from, position);
}

void KivoCodeEditor::NulMarks::batchEnded(TextDocument*, unsigned changes)
{
    if (!(changes & TextDocument::TextChange) || m_from < 0)
        return;
    TextDocument* source = m_panel->m_source.get();
    const int from = std::max(0, m_from);
    const int to = std::min(m_to, source->length());
    m_from = m_to = -1;
    // Marks whose NUL went; then new NULs in the changed text.
    std::vector<TextDocumentTransform::Insertion*> kept;
    std::vector<int> marked;
    for (TextDocumentTransform::Insertion* mark : m_marks) {
        if (mark->isValid() && source->at(mark->position()).unicode() == 0) {
            kept.push_back(mark);
            marked.push_back(mark->position());
        } else {
            delete mark;
        }
    }
    m_marks = std::move(kept);
    std::sort(marked.begin(), marked.end());
    // The changed text is read in pieces: a position lookup per code unit
    // would walk the chunk tree 200 million times for a 200 MB file.
    constexpr int Piece = 1 << 16;
    for (int start = from; start < to; start += Piece) {
        const KString piece = source->mid(start, std::min(Piece, to - start));
        for (int i = piece.indexOf(KChar(char16_t(0))); i >= 0; i = piece.indexOf(KChar(char16_t(0)), i + 1)) {
            const int q = start + i;
            if (std::binary_search(marked.begin(), marked.end(), q))
                continue;
            TextDocumentTransform::Insertion* mark = m_panel->m_transform->addInsertion(m_group, q);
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
    if (show)
        m_autoFold.reset();
    else
        m_autoFold = std::make_unique<AutoFold>(this);
    syncFoldHandles(true);
}

void KivoCodeEditor::openText(const KString& text, const KString& undoRecord)
{
    beginOpen(text.length() > PlainTextLimit);
    // The last build's errors belong to the text it read.
    m_errors->clearErrorBars();
    m_errors->clearFileErrors();
    m_undo->beginLoad();
    m_source->setText(text);
    m_source->setCursor(m_source->cursorAtStart());
    m_undo->endLoad();
    if (!undoRecord.isEmpty())
        m_undo->restore(undoRecord);
    endOpen();
}

void KivoCodeEditor::beginOpen(bool plain)
{
    // The panel's folds and braces refer to the old text.
    m_transform->removeGroup(m_foldGroup);
    m_foldArrows.clear();
    m_nestedFolds.clear();
    m_braces.clear();
    m_braceTextLength = -1;
    // Plain text is not coloured while it loads.
    if (plain)
        setPlainText(true);
}

void KivoCodeEditor::endOpen()
{
    const int textLength = m_source->length();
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
        if (start < 0 || count <= 0 || start > length - count) {
            KLog() << "KivoCodeEditor: a stored fold block outside the text is dropped";
            continue;
        }
        if (Fold* fold = m_transform->addFold(m_foldGroup, start, count))
            m_nestedFolds.push_back(fold);
    }
    syncFoldHandles(true);
}

void KivoCodeEditor::syncFoldHandles(bool force)
{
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
        m_braces.clear();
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
    if (dropped) {
        foldsChanged = true;
        hidden = hiddenLines(panelFolds());
    }
    // A block folds from the "{" that ends its line to its "}", unless the
    // "{" lies in a folded range.
    collapsed = panelFolds();
    auto insideFold = [&](int position) {
        for (const Fold* fold : collapsed) {
            if (fold->isEnabled() && fold->range().holds(position))
                return true;
        }
        return false;
    };
    updateBraces();
    std::vector<size_t> open;
    for (size_t i = 0; i < m_braces.size(); ++i) {
        const Brace& brace = m_braces[i];
        if (brace.open) {
            open.push_back(i);
            continue;
        }
        if (open.empty())
            continue;
        const Brace opening = m_braces[open.back()];
        open.pop_back();
        if (!opening.foldable || insideFold(opening.position))
            continue;
        const int line = displayLineOf(opening.line, hidden);
        if (!m_foldArrows.count(line)) {
            const int start = opening.position + 1;
            m_foldArrows[line] = {line, nullptr, nextArrowSerial(), start, brace.position - start, {}};
        }
    }
    placeFoldArrows();
    saveFoldBlocks();
    updateGutter(foldsChanged);
}

void KivoCodeEditor::updateBraces()
{
    const auto [changedFrom, changedTo] = m_lexer->takeChangedRange();
    const int length = m_source->length();
    const int lines = m_source->lineCount();
    int firstLine = 0;
    int lastLine = lines - 1;
    if (m_braceTextLength < 0) {
        m_braces.clear();
    } else if (changedFrom > changedTo) {
        // The chunks did not change: the text did not either.
        if (length == m_braceTextLength && lines == m_braceLineCount)
            return;
        m_braces.clear();
    } else {
        // Whole lines over the split range; the braces after them move.
        firstLine = m_source->lineOf(std::clamp(changedFrom, 0, length));
        lastLine = m_source->lineOf(std::clamp(changedTo, 0, length));
        const int dirtyStart = m_source->lineStart(firstLine);
        const int dirtyEnd = lastLine + 1 < lines ? m_source->lineStart(lastLine + 1) : length + 1;
        const int delta = length - m_braceTextLength;
        const int lineDelta = lines - m_braceLineCount;
        const int oldEnd = dirtyEnd - delta;
        auto first = std::lower_bound(m_braces.begin(), m_braces.end(), dirtyStart,
            [](const Brace& brace, int position) { return brace.position < position; });
        auto last = std::lower_bound(
            first, m_braces.end(), oldEnd, [](const Brace& brace, int position) { return brace.position < position; });
        for (auto it = last; it != m_braces.end(); ++it) {
            it->position += delta;
            it->line += lineDelta;
        }
        m_braces.erase(first, last);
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
            lastOpen = token.kind == Silver::T_LBRACE;
            if (token.kind == Silver::T_LBRACE || token.kind == Silver::T_RBRACE)
                fresh.push_back({tokens.lineStart + token.start, line, token.kind == Silver::T_LBRACE, true});
        }
    }
    auto at = std::lower_bound(m_braces.begin(), m_braces.end(), m_source->lineStart(firstLine),
        [](const Brace& brace, int position) { return brace.position < position; });
    m_braces.insert(at, fresh.begin(), fresh.end());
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
    if (it == m_foldArrows.end() || it->second.serial != serial)
        return false;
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
    syncFoldHandles(true);
    return true;
}

void KivoCodeEditor::revealRange(int start, int length, bool remove)
{
    auto matches = [&](const Fold* fold) {
        const TextDocumentTransform::Range& range = fold->range();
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
            fold->setEnabled(!match);
        }
    };
    for (auto& entry : m_foldArrows) {
        if (entry.second.fold)
            visit(entry.second.fold);
    }
    for (Fold*& fold : m_nestedFolds)
        visit(fold);
    m_nestedFolds.erase(std::remove(m_nestedFolds.begin(), m_nestedFolds.end(), nullptr), m_nestedFolds.end());
    if (remove && !matched)
        return;
    syncFoldHandles(true);
}

void KivoCodeEditor::revealCursor(const TextCursor& cursor)
{
    revealRange(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart(), true);
}

void KivoCodeEditor::saveFoldBlocks()
{
    std::vector<UndoStack::FoldBlock> blocks;
    for (const auto& entry : m_foldArrows) {
        if (entry.second.fold)
            blocks.emplace_back(entry.second.fold->range().first, entry.second.fold->length());
    }
    for (const Fold* fold : m_nestedFolds)
        blocks.emplace_back(fold->range().first, fold->length());
    m_undo->setFoldBlocks(blocks);
}

void KivoCodeEditor::updateGutter(bool force)
{
    const int count = m_source->lineCount();
    if (!force && count == m_gutterLineCount)
        return;
    std::vector<std::pair<int, int>> hidden = hiddenLines(panelFolds());
    if (count == m_gutterLineCount && hidden == m_gutterHidden)
        return;
    m_gutterLineCount = count;
    m_gutterHidden = std::move(hidden);
    int last = count;
    if (!m_gutterHidden.empty() && m_gutterHidden.back().second == count - 1)
        last = std::max(1, m_gutterHidden.back().first);
    const int width = int(std::to_string(last).size());
    std::string text;
    text.reserve(size_t(count) * size_t(width + 1));
    size_t next = 0;
    char number[16];
    for (int line = 0; line < count; ++line) {
        if (next < m_gutterHidden.size() && line >= m_gutterHidden[next].first) {
            line = m_gutterHidden[next++].second;
            continue;
        }
        const int digits = std::snprintf(number, sizeof number, "%*d\n", width, line + 1);
        text.append(number, size_t(digits));
    }
    KString gutter = KString::fromUtf8(text);
    const bool changed = gutter != m_gutterText;
    m_gutterText = std::move(gutter);
    m_gutterCharacterWidth = width;
    writeGutter();
    if (changed && m_gutterChanged)
        m_gutterChanged();
}
