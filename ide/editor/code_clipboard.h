#pragma once

#include "core/string/kstring.h"
#include "runtime/items/text_edit_validator.h"

#include <string>

class KivoCodeEditor;
class KivoTextLineLexer;
class Pasteboard;
class TextDocument;
class TextUndoStack;

// Copy and paste of code that keeps its indentation right: a copy writes the
// plain text and, beside it, where the text stood (an 8-byte record of its
// indentation and whether it starts after its line's indentation); a paste
// cleans the text into ASCII source (the placeholder guillemets kept) and
// re-indents it to where it lands. Installed on the code editor's text item.
class KivoCodeEditorCopyAndPaste : public TextEditCopyAndPasteFilter {
public:
    explicit KivoCodeEditorCopyAndPaste(KivoCodeEditor* editor);

    bool cut(TextEdit* field) override;
    bool copy(TextEdit* field) override;
    bool paste(TextEdit* field) override;
    void insertPastedText(TextEdit* field, TextCursor& cursor, const KString& text) override;

    // The editor's commands, on the given pasteboard.
    void copySelection(Pasteboard& pasteboard, bool remove);
    void pasteIntoEditor(Pasteboard& pasteboard);

    // The pasteboard types: the application's identifier and a suffix.
    static std::string codeTextType();
    static std::string codeInfoType();
    static void copyCode(Pasteboard& pasteboard, const TextDocument* document, int start, int length);
    static void pasteCode(
        Pasteboard& pasteboard, TextDocument* document, TextUndoStack* undo, const KivoTextLineLexer* lexer);
    // What pasteCode would leave in an empty document.
    static KString pastedCode(Pasteboard& pasteboard);
    static KString cleanPastedText(const KString& text);
    // Puts the cleaned text in place of the cursor's selection in one batch;
    // the cursor then selects the inserted text.
    static void pasteText(TextDocument* document, TextCursor& cursor, const KString& text);

private:
    KivoCodeEditor* m_editor;
};
