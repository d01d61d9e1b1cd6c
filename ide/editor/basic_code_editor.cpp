/*
 * Drives placeholder jumps and code completion for a source text. A key passes through filterKey,
 * which either consumes it or records a pending kind of request; once the key has typed,
 * runPendingStart hands that kind to startCompletion, which checks the token at the cursor and
 * asks the suggestions engine. The answer comes back through suggestionsReady to the popup, and a
 * choice goes through suggestionApplied, which edits the text and may move to a placeholder or ask
 * again. m_completionState ties these steps together: it is 0 when no completion is active, else
 * the kind of the current request.
 */
#include "ide/editor/basic_code_editor.h"

#include "compiler/parser/token_kind.h"
#include "core/text/text_document.h"
#include "ide/editor/completion_popup.h"
#include "ide/editor/kivo_highlighter.h"
#include "ide/editor/text_document_transform.h"
#include "ide/editor/text_line_lexer.h"
#include "runtime/input/key_event.h"
#include "runtime/items/text_edit.h"
#include "vm/interpreter/connection_list.h"
#include "vm/interpreter/native_bridge.h"

#include <string>

namespace {

// A single UTF-16 unit, so the text can be searched for it cheaply before any tokens are walked.
constexpr char16_t OpenGuillemet = 0x00AB;

const KString& bodyPlaceholder()
{
    // The literal is split because a hex escape takes every hex digit that follows: the b of body
    // would otherwise be read as part of \xAB.
    static const KString body = KString::fromUtf8(std::string("\xC2\xAB"
                                                              "body\xC2\xBB"));
    return body;
}

} // namespace

KivoBasicCodeEditor::KivoBasicCodeEditor(
    TextEdit* textItem, TextDocumentTransform* transform, ParentChild* parent, int32_t mode)
    : ParentChild(parent), m_textItem(textItem),
      m_document(transform ? transform->source() : (textItem ? textItem->document() : nullptr)), m_mode(mode)
{
    // The lexer comes first because both the highlighter and the suggestions are given a pointer
    // to it.
    m_lexer = std::make_unique<KivoTextLineLexer>(m_document);
    // After the lexer among the document's observers, so that it reads the
    // lexer's chunks of the changed text.
    m_highlighter = new KivoHighlighter(m_lexer.get(), this);
    m_highlighter->setDocument(m_document);
    m_suggestions = std::make_unique<KivoCodeSuggestions>(mode, m_document, m_lexer.get(), nullptr);
    m_suggestions->suggestionsChanged.connect(this, &KivoBasicCodeEditor::suggestionsReady);
    // The list belongs to the text being typed: it goes when the text loses
    // the focus.
    m_connections = std::make_unique<Kivo::I::ConnectionList>();
    if (m_textItem) {
        static Kivo::I::CallSiteCache focusSite;
        m_connections->add(
            Kivo::I::kivoConnect(focusSite, m_textItem, "$activeFocus", this, &KivoBasicCodeEditor::focusChanged));
    }
}

KivoBasicCodeEditor::~KivoBasicCodeEditor()
{
    *m_alive = false;
    // What can call back goes first, so that no focus change or posted start reaches an editor
    // that is half torn down. The suggestions hold the lexer's pointer and therefore go before it
    // too.
    m_connections->clear();
    m_mainLoop.clear();
    m_popup.reset();
    m_suggestions.reset();
    // The highlighter reads the lexer: it goes first.
    delete m_highlighter;
    m_highlighter = nullptr;
    m_lexer.reset();
}

bool KivoBasicCodeEditor::selectNextPlaceholder()
{
    // The character search only rules out hopeless walks. An opening guillemet may also stand in
    // text that is no placeholder, so the token kind decides.
    const KString& text = m_document->text();
    const int from = m_document->cursor().selectionEnd();
    if (text.indexOf(KChar(OpenGuillemet), from) >= 0 && selectPlaceholderFrom(from, true))
        return true;
    // Wraps round only if an opening guillemet lies before the selection's end. With one at 10 and
    // the selection ending at 50, the search from 50 finds nothing, 10 < 50 holds, and the walk
    // restarts at 0.
    const int first = text.indexOf(KChar(OpenGuillemet));
    return first >= 0 && first < from && selectPlaceholderFrom(0, true);
}

bool KivoBasicCodeEditor::selectPreviousPlaceholder()
{
    const KString& text = m_document->text();
    const int a = m_document->cursor().selectionStart();
    int c = 0;
    if (a > 0) {
        // Starts one character before the selection, so that a placeholder already selected is not
        // found again: with the selection at 10 the search begins at 9.
        c = a - 1 >= 0 ? text.lastIndexOf(KChar(OpenGuillemet), a - 1) : -1;
        if (c >= 0 && selectPlaceholderFrom(c, false))
            return true;
    }
    const int last = text.lastIndexOf(KChar(OpenGuillemet));
    return last >= 0 && last >= c && selectPlaceholderFrom(text.length() - 1, false);
}

bool KivoBasicCodeEditor::selectPlaceholderFrom(int position, bool forward)
{
    if (forward) {
        for (KivoTextLineLexer::TokenIterator it = m_lexer->tokenAt(position); !it.atEnd(); it.next()) {
            const KivoTextLineLexer::Token token = it.token();
            if (token.kind == Silver::T_PLACEHOLDER) {
                selectPlaceholder(token.start, token.length);
                return true;
            }
            if (!it.hasNext())
                break;
        }
        return false;
    }
    // Backward: from the last token that starts at or before the position
    // (the first at or after it, or one before that).
    KivoTextLineLexer::TokenIterator at = m_lexer->tokenAt(position);
    if (at.atEnd()) {
        // Past the last token: the walk starts at the last one.
        KivoTextLineLexer::TokenIterator it = m_lexer->tokenAt(0);
        bool found = false;
        for (; !it.atEnd(); it.next()) {
            // Keeps the latest valid position, so at rests on the last token when the loop ends.
            // With no tokens found stays false and there is nothing to select.
            at = it;
            found = true;
            if (!it.hasNext())
                break;
        }
        if (!found)
            return false;
    } else if (at.token().start > position) {
        // The token found starts after the position, so the candidate is the one before it;
        // without one, nothing starts early enough.
        if (!at.hasPrevious())
            return false;
        at.previous();
    }
    for (;;) {
        const KivoTextLineLexer::Token token = at.token();
        if (token.kind == Silver::T_PLACEHOLDER) {
            selectPlaceholder(token.start, token.length);
            return true;
        }
        if (!at.hasPrevious())
            return false;
        at.previous();
    }
}

void KivoBasicCodeEditor::selectPlaceholder(int start, int length)
{
    TextCursor cursor(m_document, start);
    cursor.setValues(start + length, start, -1);
    // Receivers get the new selection as the argument; the document's own cursor still has its old
    // value at this point.
    placeholderSelected(cursor);
    m_document->setCursor(cursor);
    if (m_document->text().mid(start, length) == bodyPlaceholder()) {
        // The removal works on a local cursor, which must be set back for the document to take the
        // collapsed position.
        TextCursor body = m_document->cursor();
        body.removeSelectedText();
        m_document->setCursor(body);
    }
}

void KivoBasicCodeEditor::setFilename(const FS::Path& path)
{
    m_suggestions->setFilename(path);
}

void KivoBasicCodeEditor::setCompletionItem(Item* item)
{
    m_completionItem = item;
    // The popup is built for one item. Dropping it makes the next popup() call build one for the
    // new item.
    m_popup.reset();
}

KivoCompletionPopup* KivoBasicCodeEditor::popup()
{
    if (!m_popup) {
        m_popup = std::make_unique<KivoCompletionPopup>(m_completionItem, KivoCompletionPopup::Code);
        m_popup->applySuggestion.connect(this, &KivoBasicCodeEditor::suggestionApplied);
        m_popup->dismissRequested.connect(this, &KivoBasicCodeEditor::hideCompletion);
        m_popup->closed.connect(this, &KivoBasicCodeEditor::cancelCompletion);
        m_popup->setHelpOpener(m_openHelp);
    }
    return m_popup.get();
}

bool KivoBasicCodeEditor::filterKey(const KeyEvent& event)
{
    if (!event.isPress())
        return false;
    // The lowest modifier bit is ignored, so a key pressed with it still counts as typing; any
    // other modifier makes the key not plain.
    const bool plain = (event.modifiers & ~1u) == 0;
    const int key = event.key;
    const bool letter = key >= KeyEvent::Key_A && key < KeyEvent::Key_A + 26;
    const bool digit = key >= KeyEvent::Key_0 && key < KeyEvent::Key_0 + 10;
    const TextCursor cursor = m_document->cursor();
    if (m_completionState != 0) {
        if (popup()->keyPressed(event))
            return true;
        // While suggestions are still on their way, Tab is swallowed so that it does not go on to
        // the text.
        if (key == KeyEvent::Key_Tab && m_suggestions->isPending())
            return true;
        // A digit continues a word but does not begin one: with the replaced text starting at 10,
        // a digit typed at 11 asks again, one typed at 10 does not. An explicit request stays
        // explicit, so its list may still be shown empty.
        if (plain && (letter || (digit && cursor.position() != m_suggestions->replaceStart()))) {
            startAfterKey(m_completionState == 1 ? 1 : 2);
            return false;
        }
        // Kind 3 rather than 2, because the deletion may leave an empty word, which kind 2
        // refuses. At the start of the replaced text the deletion would leave the word, so the
        // list is hidden instead.
        if (key == KeyEvent::Key_Backspace && event.modifiers == 0 && !cursor.hasSelection() &&
            cursor.position() > m_suggestions->replaceStart()) {
            startAfterKey(m_completionState == 1 ? 1 : 3);
            return false;
        }
        if (m_completionState == 4 && plain && !event.text.isEmpty()) {
            startAfterKey(4);
            return false;
        }
        // Pressing a modifier alone keeps the list. After hiding, control still reaches the member
        // character test below, so a dot closes the old list and asks for a new one.
        if (!event.isModifierKey())
            hideCompletion();
    } else {
        if ((plain && (letter || digit)) || event.text == KString("#")) {
            startAfterKey(2);
            return false;
        }
        if (plain && event.text == KString("/")) {
            const KivoCodeSuggestions::Token token = m_suggestions->tokenAtCursor();
            const int p = cursor.position();
            // Strictly inside the literal: for a token at 10 of length 5 the cursor may be at 11
            // to 14, while 10 and 15 lie outside the quotes.
            if (token.kind == KivoCodeSuggestions::StringToken && token.start < p && p < token.start + token.length) {
                startAfterKey(4);
                return false;
            }
        } else if (event.modifiers == 8 && (event.keyCharacters == KString(" ") || event.text == KString(" "))) {
            startCompletion(1);
            return true;
        }
    }
    if ((plain && event.text == KString(".")) || event.text == KString("@"))
        startAfterKey(3);
    return false;
}

void KivoBasicCodeEditor::startAfterKey(int kind)
{
    // A later key replaces a kind that has not run yet, so only the newest request starts.
    m_pendingKind = kind;
    // The task holds no ownership: once the editor and its m_alive are gone, lock() gives null and
    // this is not touched.
    std::weak_ptr<bool> alive = m_alive;
    m_mainLoop.post([this, alive] {
        if (alive.lock())
            runPendingStart();
    });
}

void KivoBasicCodeEditor::runPendingStart()
{
    const int kind = m_pendingKind;
    // Cleared before starting, so when the owner has already run the request directly, the posted
    // task finds 0 and does nothing.
    m_pendingKind = 0;
    if (kind)
        startCompletion(kind);
}

void KivoBasicCodeEditor::startCompletion(int kind)
{
    m_completionState = 0;
    if (m_completionAllowed && !m_completionAllowed()) {
        hideCompletion();
        return;
    }
    // Typed requests need the cursor at the token's end: for a token at 4 of length 3, position 7
    // passes and 5 hides the list. Kind 2 also needs a non-empty token. Inside a string either one
    // becomes kind 4; kinds 1 and 4 skip these checks.
    if (kind == 2 || kind == 3) {
        const KivoCodeSuggestions::Token token = m_suggestions->tokenAtCursor();
        const int p = m_document->cursor().position();
        if (token.kind == KivoCodeSuggestions::StringToken) {
            kind = 4;
        } else if ((kind == 3 && token.start + token.length != p) ||
            (kind == 2 && (token.length == 0 || token.start + token.length != p))) {
            hideCompletion();
            return;
        }
    }
    // Set before the request, because suggestionsReady reads it to decide whether an empty list is
    // shown.
    m_completionState = kind;
    popup()->pendingStart();
    m_suggestions->suggest();
}

void KivoBasicCodeEditor::suggestionsReady()
{
    const int start = m_suggestions->replaceStart();
    // The offset within the line: a replaced text starting at 128 on a line that starts at 120
    // gives column 8.
    const int column = start - m_document->lineStart(m_document->lineOf(start));
    KivoCompletionPopup* shown = popup();
    shown->setSuggestions(m_suggestions->suggestions(), column);
    if (m_completionState == 1 || m_suggestions->suggestionCount() > 0)
        shown->placeAndShow();
    else
        shown->closePopup();
}

void KivoBasicCodeEditor::suggestionApplied(int index, KivoCodeSuggestions::ApplyReason reason)
{
    if (m_suggestions->suggestionCount() == 0) {
        hideCompletion();
        if (m_textItem)
            m_textItem->ensureCursorVisible();
        return;
    }
    KivoCodeSuggestions::FollowUp outcome = KivoCodeSuggestions::Nothing;
    // While the count is above zero hideCompletion returns at once, so a focus change caused by
    // the edit cannot cancel the suggestions being applied.
    ++m_busy;
    if (m_editWrapper)
        m_editWrapper([&] { outcome = m_suggestions->apply(index, reason); });
    else
        outcome = m_suggestions->apply(index, reason);
    --m_busy;
    // Must come before the follow-up, since it resets the state and would cancel a completion
    // started below.
    hideCompletion();
    if (m_textItem)
        m_textItem->ensureCursorVisible();
    switch (outcome) {
    case KivoCodeSuggestions::NextPlaceholder:
        selectNextPlaceholder();
        break;
    case KivoCodeSuggestions::Complete:
        startCompletion(1);
        break;
    case KivoCodeSuggestions::CompleteTyped:
        startCompletion(3);
        break;
    case KivoCodeSuggestions::NextPlaceholderAndComplete:
        // The cursor moves first, so that the new request is made at the placeholder reached.
        selectNextPlaceholder();
        startCompletion(1);
        break;
    default:
        break;
    }
}

void KivoBasicCodeEditor::hideCompletion()
{
    if (m_busy > 0)
        return;
    popup()->closePopup();
    // Called directly as well as through the popup's closed signal, so the state returns to 0 even
    // if closing emits nothing.
    cancelCompletion();
}

void KivoBasicCodeEditor::focusChanged()
{
    // The connection reports gaining the focus too; only losing it hides the list.
    if (m_textItem && !m_textItem->activeFocus())
        hideCompletion();
}

void KivoBasicCodeEditor::cancelCompletion()
{
    m_suggestions->cancel();
    m_completionState = 0;
}
