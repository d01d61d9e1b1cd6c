/*
 * Puts code on an in-memory pasteboard and pastes it back, checking what reaches the pasteboard
 * and how the pasted text is indented, cleaned and recorded for undo. A copy writes the plain text
 * as one item and, as a second, where the text stood: its indentation and a flag. Pasting uses
 * that second item to shift the lines to their new place. The tests share no state, and their
 * positions are offsets into small literals, so changing a literal moves them.
 */
#include "core/clipboard/platform/pasteboard.h"
#include "core/text/text_document.h"
#include "ide/editor/code_clipboard.h"
#include "ide/editor/code_editor_undo_stack.h"
#include "ide/editor/kivo_code_editor.h"
#include "support/editor_keys.h"

#include <gtest/gtest.h>

namespace {

using Clipboard = KivoCodeEditorCopyAndPaste;

KString text(const std::string& utf8)
{
    return KString::fromUtf8(utf8);
}

// Copies [start, start + length) of a text, then pastes into a marked text.
std::string copyAndPaste(const std::string& from, int start, int length, const std::string& into)
{
    // The pasteboard is the only link between the two sides: a bare document to copy from, and a
    // whole editor whose cursor stands at the mark in into.
    MemoryPasteboard pasteboard;
    TextDocument source;
    source.setText(text(from));
    Clipboard::copyCode(pasteboard, &source, start, length);
    KivoCodeEditor editor;
    std::string error;
    EXPECT_TRUE(EditorTest::loadMarked(editor, into, error)) << error;
    Clipboard clipboard(&editor);
    clipboard.pasteIntoEditor(pasteboard);
    return EditorTest::markedText(editor);
}

TEST(CodeClipboard, CopyWritesTheTextAndWhereItStood)
{
    MemoryPasteboard pasteboard;
    TextDocument document;
    document.setText(text("    a {\n\n        b: 1\n"));
    // The third line starts at 9, so 17 is its column 8, the first number of the code information.
    Clipboard::copyCode(pasteboard, &document, 17, 4);
    const std::vector<Pasteboard::Item> items = pasteboard.items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0][0].type, Pasteboard::textType);
    EXPECT_EQ(items[0][0].data, "b: 1");
    EXPECT_EQ(items[1][0].type, Clipboard::codeInfoType());
    EXPECT_EQ(items[1][0].data, std::string("\x08\0\0\0\x01\0\0\0", 8));
    // From column 0 of an indented line the flag is clear; a blank line takes the indent from above.
    Clipboard::copyCode(pasteboard, &document, 9, 6);
    EXPECT_EQ(pasteboard.items()[1][0].data, std::string("\x08\0\0\0\0\0\0\0", 8));
    Clipboard::copyCode(pasteboard, &document, 8, 1);
    EXPECT_EQ(pasteboard.items()[1][0].data, std::string("\x04\0\0\0\x01\0\0\0", 8));
    // An empty range must not clear the pasteboard: the two items of the copy before are still
    // counted.
    Clipboard::copyCode(pasteboard, &document, 5, 0);
    EXPECT_EQ(pasteboard.items().size(), 2u);
}

TEST(CodeClipboard, PasteReindentsToWhereItLands)
{
    struct Case {
        const char* name;
        std::string from;
        int start;
        int length;
        std::string into;
        std::string expected;
    };
    // A line is nine characters with its newline, so start 4 with length 14 leaves out the first
    // line's indentation and start 0 with length 18 takes the whole text. Both must paste alike.
    const std::string twoLines = "    a: 1\n    b: 2\n";
    // In front of the brace at column 4 the text belongs to the block and goes to column 8; behind
    // the brace it continues the line and gets no indentation.
    const Case cases[] = {
        {"column 4 into an 8-deep block", twoLines, 4, 14, "        Item {\n‸\n",
            "        Item {\n            a: 1\n            b: 2\n‸\n"},
        {"column 0 drops the first line's spaces", twoLines, 0, 18, "        Item {\n‸\n",
            "        Item {\n            a: 1\n            b: 2\n‸\n"},
        {"in front of a closing brace", "x: 1", 0, 4, "    ‸}", "        x: 1‸}"},
        {"after the closing brace", "x: 1", 0, 4, "    }‸", "    }x: 1‸"},
        {"a trailing line of spaces goes to the target", "a: 1\n      ", 0, 11, "Item {\n‸", "Item {\n    a: 1\n    ‸"},
        {"into an empty document", twoLines, 4, 14, "‸", "a: 1\nb: 2\n‸"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(copyAndPaste(c.from, c.start, c.length, c.into), c.expected) << c.name;
}

TEST(CodeClipboard, PasteIsOneUndoStep)
{
    MemoryPasteboard pasteboard;
    pasteboard.addItem({{Pasteboard::textType, "  a: 1\n  b: 2"}});
    KivoCodeEditor editor;
    std::string error;
    ASSERT_TRUE(EditorTest::loadMarked(editor, "Item {\n    ‸\n}", error)) << error;
    Clipboard(&editor).pasteIntoEditor(pasteboard);
    // Without code information the text's own first line gives the source indentation.
    EXPECT_EQ(EditorTest::markedText(editor), "Item {\n    a: 1\n    b: 2‸\n}");
    // One undo must take back the text and its reindentation together, leaving the four spaces
    // that were there before.
    editor.undoStack()->undo();
    EXPECT_EQ(editor.sourceDocument()->text().toStdString(), "Item {\n    \n}");
    EXPECT_FALSE(editor.undoStack()->canUndo());
}

TEST(CodeClipboard, PastedTextIsCleanedIntoSource)
{
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"caf\xC3\xA9", "caf\\u00E9"},
        {"\xF0\x9F\x98\x80", "\\u{1F600}"},
        {"a\tb\r\nc", "a b\nc"},
        {"\xE2\x80\x9Cq\xE2\x80\x9D", "\"q\""},
        {"\xE2\x80\xA6", "..."},
        {"\xC2\xAB\"x\"\xC2\xBB", "\xC2\xAB\"x\"\xC2\xBB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Clipboard::cleanPastedText(text(c.in)).toUtf8().toStdString(), c.out) << c.in;
    // A lone surrogate.
    const char16_t lone[] = {u'a', 0xD800, u'b'};
    // UTF-8 cannot carry a surrogate without its partner, so the input is built from UTF-16 units
    // and the unit must come out as an escape.
    EXPECT_EQ(Clipboard::cleanPastedText(KString::fromUtf16(lone, 3)).toStdString(), "a\\uD800b");
}

TEST(CodeClipboard, PastedCodeMovesLeftToColumnZero)
{
    MemoryPasteboard pasteboard;
    TextDocument document;
    document.setText(text("        a {\n            b\n        }\n"));
    // The copy starts at column 8, so the later lines lose eight columns: b goes from 12 to 4 and
    // the closing brace from 8 to 0.
    Clipboard::copyCode(pasteboard, &document, 8, document.length() - 8);
    EXPECT_EQ(Clipboard::pastedCode(pasteboard).toStdString(), "a {\n    b\n}\n");
}

TEST(CodeClipboard, CutRemovesAndADisplaySelectionCopiesAnInlineLabel)
{
    MemoryPasteboard pasteboard;
    KivoCodeEditor editor;
    std::string error;
    ASSERT_TRUE(EditorTest::loadMarked(editor, "x: ⟦1‸\n", error)) << error;
    Clipboard clipboard(&editor);
    clipboard.copySelection(pasteboard, true);
    EXPECT_EQ(editor.sourceDocument()->text().toStdString(), "x: \n");
    EXPECT_EQ(pasteboard.items()[0][0].data, "1");

    // The insertion is in the display only: its seven characters stand from 3 to 10 there and have
    // no counterpart in the source, so selecting them leaves the source without a selection.
    TextDocumentTransform::Insertion* inline_ = editor.transform()->addInsertion(editor.transform()->newGroup(), 3);
    inline_->setText(KString("[value]"));
    inline_->setLabel(KString("label"));
    TextDocument* display = editor.displayDocument();
    TextCursor selection = display->cursor();
    selection.setValues(3 + 7, 3, -1);
    display->setCursor(selection);
    EXPECT_FALSE(editor.sourceDocument()->cursor().hasSelection());
    // Even as a cut this removes nothing from the source, and the label goes out as one item,
    // without code information.
    clipboard.copySelection(pasteboard, true);
    EXPECT_EQ(pasteboard.items().size(), 1u);
    EXPECT_EQ(pasteboard.items()[0][0].data, "label");
    EXPECT_EQ(editor.sourceDocument()->text().toStdString(), "x: \n");
}

} // namespace
