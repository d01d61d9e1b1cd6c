#include "ide/editor/code_editor_folds.h"

#include "compiler/parser/token_kind.h"
#include "core/log/klog.h"
#include "core/text/text_document.h"
#include "ide/editor/code_editor_undo_stack.h"
#include "ide/editor/code_outline.h"
#include "ide/editor/text_line_lexer.h"
#include "vm/object/context.h"

#include <algorithm>
#include <atomic>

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
    for (int q = from; q < to; ++q) {
        if (source->at(q).unicode() != 0 || std::binary_search(marked.begin(), marked.end(), q))
            continue;
        TextDocumentTransform::Insertion* mark = m_panel->m_transform->addInsertion(m_group, q);
        mark->setText(KString(KChar(char16_t(0x2400))));
        mark->setColor(Color::fromRgbF(0.55f, 0.55f, 0.55f));
        m_marks.push_back(mark);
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
    // The panel's folds refer to the old text.
    m_transform->removeGroup(m_foldGroup);
    m_foldArrows.clear();
    m_nestedFolds.clear();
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

void KivoCodeEditor::syncFoldHandles([[maybe_unused]] bool force)
{
    std::vector<Fold*> work = std::move(m_nestedFolds);
    m_nestedFolds.clear();
    removeFoldArrowItems();
    for (const auto& entry : m_foldArrows) {
        if (entry.second.fold)
            work.push_back(entry.second.fold);
    }
    m_foldArrows.clear();
    if (m_plainText) {
        // No blocks are read from plain text.
        for (Fold* fold : work)
            delete fold;
        updateGutter(true);
        return;
    }
    for (Fold* fold : work) {
        if (!fold->isValid()) {
            delete fold;
            continue;
        }
        if (fold->folded()) {
            m_nestedFolds.push_back(fold);
            continue;
        }
        const int line = m_display->lineOf(m_transform->mapToDisplay(fold->range().first));
        if (m_foldArrows.count(line)) {
            // Two folds on one display line keep one arrow.
            delete fold;
            continue;
        }
        m_foldArrows[line] = {line, fold, nextArrowSerial(), fold->range().first, fold->length(), {}};
    }

    // Blocks whose "{" ends its line, from the tokens of the code.
    struct Open {
        int line;
        bool foldable;
        bool hidden;
        int start;
    };
    std::vector<Open> stack;
    std::vector<std::pair<int, int>> candidates;
    int previousKind = 0;
    for (KivoTextLineLexer::TokenIterator it = m_lexer->tokenAt(0); !it.atEnd(); it.next()) {
        const KivoTextLineLexer::Token token = it.token();
        if (token.kind == KivoTextLineLexer::LineComment || token.kind == KivoTextLineLexer::BlockComment)
            continue;
        const int line = m_source->lineOf(token.start);
        if (previousKind == Silver::T_LBRACE && !stack.empty() && stack.back().line == line)
            stack.back().foldable = false;
        if (token.kind == Silver::T_LBRACE) {
            stack.push_back({line, true, m_transform->isFolded(token.start), token.start + 1});
        } else if (token.kind == Silver::T_RBRACE && !stack.empty()) {
            const Open open = stack.back();
            stack.pop_back();
            if (open.foldable && !open.hidden)
                candidates.emplace_back(open.start, token.start - open.start);
        }
        previousKind = token.kind;
        if (!it.hasNext())
            break;
    }
    for (const auto& [start, length] : candidates) {
        const int line = m_display->lineOf(m_transform->mapToDisplay(start));
        if (!m_foldArrows.count(line))
            m_foldArrows[line] = {line, nullptr, nextArrowSerial(), start, length, {}};
    }
    placeFoldArrows();
    saveFoldBlocks();
    updateGutter(true);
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
    m_gutterLineCount = count;
    // Line i is hidden when the line break that ends line i - 1 lies in an
    // enabled fold: the lines starting in [first + 1, last + 1] of each.
    std::vector<bool> hidden(size_t(count), false);
    for (const TextDocumentTransform::Transform* transform : m_transform->transforms()) {
        const Fold* fold = transform->asFold();
        if (!fold || fold->folded() || !fold->isEnabled() || !fold->isValid())
            continue;
        const int from = m_source->lineOf(fold->range().first) + 1;
        const int to = m_source->lineOf(fold->range().last + 1);
        for (int line = from; line <= to && line < count; ++line) {
            if (m_source->lineStart(line) - 1 <= fold->range().last)
                hidden[size_t(line)] = true;
        }
    }
    int last = 1;
    for (int line = count - 1; line >= 0; --line) {
        if (!hidden[size_t(line)]) {
            last = line + 1;
            break;
        }
    }
    const int width = int(std::to_string(last).size());
    std::string text;
    for (int line = 0; line < count; ++line) {
        if (hidden[size_t(line)])
            continue;
        const std::string number = std::to_string(line + 1);
        text.append(size_t(width) - number.size(), ' ');
        text += number;
        text += '\n';
    }
    KString gutter = KString::fromUtf8(text);
    const bool changed = gutter != m_gutterText;
    m_gutterText = std::move(gutter);
    m_gutterCharacterWidth = width;
    writeGutter();
    if (changed && m_gutterChanged)
        m_gutterChanged();
}
