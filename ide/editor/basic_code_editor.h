#pragma once

#include "core/eventloop/delegate.h"
#include "core/eventloop/parent_child.h"
#include "core/text/text_cursor.h"

#include <cstdint>
#include <memory>

class KivoHighlighter;
class KivoTextLineLexer;
class TextDocument;
class TextDocumentTransform;
class TextEdit;

// Turns a text item into an editor of source code: the line lexer and the
// highlighter over the edited document (the transform's source when a
// transform shows it, else the text item's own document) and the moves
// between snippet placeholders, written between « and ». A placeholder
// reading «body» is removed when it is reached, so that the cursor lands
// where the body goes. Code completion is not part of it: the completion
// popup and the suggestions engine come with code completion.
class KivoBasicCodeEditor : public ParentChild, public DelegateReceiver {
public:
    // Emitted with the selection when a placeholder is selected.
    delegate<void(TextCursor)> placeholderSelected;

    // textItem may be null when a transform gives the document (the
    // headless panel); the mode is that of the suggestions (0 trigger
    // fields, 1 code files, 2 condition fields).
    KivoBasicCodeEditor(TextEdit* textItem, TextDocumentTransform* transform, ParentChild* parent, int32_t mode);
    ~KivoBasicCodeEditor() override;

    TextDocument* document() const { return m_document; }
    KivoTextLineLexer* lexer() const { return m_lexer.get(); }
    KivoHighlighter* highlighter() const { return m_highlighter; }
    TextEdit* textItem() const { return m_textItem; }
    int32_t mode() const { return m_mode; }

    // True when a placeholder was selected: the first after the selection,
    // wrapping round to the text's first.
    bool selectNextPlaceholder();
    // The last before the selection, wrapping round to the text's last.
    bool selectPreviousPlaceholder();

private:
    bool selectPlaceholderFrom(int position, bool forward);
    void selectPlaceholder(int start, int length);

    TextEdit* m_textItem;
    TextDocument* m_document;
    int32_t m_mode;
    std::unique_ptr<KivoTextLineLexer> m_lexer;
    // A child of the editor.
    KivoHighlighter* m_highlighter = nullptr;
};
