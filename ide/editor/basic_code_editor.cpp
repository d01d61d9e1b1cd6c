#include "ide/editor/basic_code_editor.h"

#include "compiler/parser/token_kind.h"
#include "core/text/text_document.h"
#include "ide/editor/kivo_highlighter.h"
#include "ide/editor/text_document_transform.h"
#include "ide/editor/text_line_lexer.h"
#include "runtime/items/text_edit.h"

#include <string>

namespace {

constexpr char16_t OpenGuillemet = 0x00AB;

const KString& bodyPlaceholder()
{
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
    m_lexer = std::make_unique<KivoTextLineLexer>(m_document);
    // After the lexer among the document's observers, so that it reads the
    // lexer's chunks of the changed text.
    m_highlighter = new KivoHighlighter(m_lexer.get(), this);
    m_highlighter->setDocument(m_document);
}

KivoBasicCodeEditor::~KivoBasicCodeEditor()
{
    // The highlighter reads the lexer: it goes first.
    delete m_highlighter;
    m_highlighter = nullptr;
    m_lexer.reset();
}

bool KivoBasicCodeEditor::selectNextPlaceholder()
{
    const KString& text = m_document->text();
    const int from = m_document->cursor().selectionEnd();
    if (text.indexOf(KChar(OpenGuillemet), from) >= 0 && selectPlaceholderFrom(from, true))
        return true;
    const int first = text.indexOf(KChar(OpenGuillemet));
    return first >= 0 && first < from && selectPlaceholderFrom(0, true);
}

bool KivoBasicCodeEditor::selectPreviousPlaceholder()
{
    const KString& text = m_document->text();
    const int a = m_document->cursor().selectionStart();
    int c = 0;
    if (a > 0) {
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
            at = it;
            found = true;
            if (!it.hasNext())
                break;
        }
        if (!found)
            return false;
    } else if (at.token().start > position) {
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
    placeholderSelected(cursor);
    m_document->setCursor(cursor);
    if (m_document->text().mid(start, length) == bodyPlaceholder()) {
        TextCursor body = m_document->cursor();
        body.removeSelectedText();
        m_document->setCursor(body);
    }
}
