#pragma once

#include "core/string/kstring.h"
#include "core/text/text_cursor.h"

#include <cstdint>
#include <memory>

class TextDocument;
class KivoTextLineLexer;
struct KeyEvent;

// The code editor panel: the documents of one file, their undo history with
// the file's view state, the line lexer over the code, and the key filter
// that gives the code text its editing conveniences (bracket and quote
// pairing, indentation, re-indentation, line deletion, comments, the mode
// shortcuts). Every command edits the source document in one edit group, so
// that it is one undo step.
class KivoCodeEditor {
public:
    class UndoStack;

    // One command: an edit block on the source document and a group on the
    // undo stack, closed together.
    class EditGroup {
    public:
        explicit EditGroup(KivoCodeEditor* editor);
        ~EditGroup();
        EditGroup(const EditGroup&) = delete;
        EditGroup& operator=(const EditGroup&) = delete;

    private:
        KivoCodeEditor* m_editor;
    };

    // The items whose key events the panel filters.
    enum class KeyTarget {
        TextObject,
        AuxStack,
        MainObject,
        Panel,
        Other
    };

    // The modes of the main object: 0 visual, 1 code.
    static constexpr int32_t VisualMode = 0;
    static constexpr int32_t CodeMode = 1;

    KivoCodeEditor();
    ~KivoCodeEditor();
    KivoCodeEditor(const KivoCodeEditor&) = delete;
    KivoCodeEditor& operator=(const KivoCodeEditor&) = delete;

    TextDocument* sourceDocument() const { return m_source.get(); }
    // The document the text item shows. The same as the source while no
    // text is folded away.
    TextDocument* displayDocument() const { return m_source.get(); }
    UndoStack* undoStack() const { return m_undo.get(); }
    KivoTextLineLexer* lexer() const { return m_lexer.get(); }

    int32_t mode() const { return m_mode; }
    void setMode(int32_t mode);

    // The key filter: true when the event is consumed.
    bool filterKey(KeyTarget target, const KeyEvent& event);

    // Commands.
    void indentLines();
    void unindentLines();
    void reindentSelection();
    void reindentAll();
    void insertNewline();
    void typeQuote(const KString& quote);
    void typeOpeningBracket(KChar c);
    void typeClosingBracket(KChar c);
    void backspace();
    void toggleComment();
    void deleteLines();
    // Extends the cursor over its whole line.
    static void selectLine(TextCursor& cursor);

    // Text functions of the code text.
    static bool isWhitespace(KChar c)
    {
        const uint16_t u = c.unicode();
        return (u >= 9 && u <= 13) || u == 32;
    }
    static bool isBlank(const KString& text);
    static int leadingSpaces(const KString& text);
    static int columnOf(const KString& text, int position);
    static int indentationAt(const KString& text, int position);
    // slashes and firstAfter get the position of the two slashes and of the
    // first non-whitespace unit after them (-1 when none).
    static bool isCommentLine(const KString& line, int* slashes = nullptr, int* firstAfter = nullptr);

private:
    friend class EditGroup;

    // Whether the position is in code (not in a string or comment).
    bool inCode(int position) const;
    // The end of the text, or a next unit that lets a pair be closed.
    bool isCloser(int position) const;
    // No selection, or a selection of exactly one word.
    bool selectionIsEmptyOrWord(const TextCursor& cursor) const;
    // The lines a selection covers (the end line left out when the
    // selection ends at its column 0).
    void selectionLines(const TextCursor& cursor, int& first, int& last) const;
    void reindentLines(int first, int last);
    // The line text without its terminator.
    KString lineBody(int line) const;
    void typeText(const KString& text);

    std::unique_ptr<TextDocument> m_source;
    std::unique_ptr<UndoStack> m_undo;
    std::unique_ptr<KivoTextLineLexer> m_lexer;
    int32_t m_mode = CodeMode;
};
