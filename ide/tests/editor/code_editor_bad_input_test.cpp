#include "core/text/text_document.h"
#include "ide/editor/code_editor_folds.h"
#include "ide/editor/code_editor_undo_stack.h"
#include "ide/editor/code_outline.h"
#include "ide/editor/kivo_code_editor.h"
#include "ide/source/kivo_dom.h"
#include "runtime/input/key_event.h"
#include "support/editor_keys.h"
#include "vm/object/object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bool hasFormats(const TextDocument* document)
{
    return document->formats() && !document->formats()->isEmpty();
}

// A file the editor files open read-only (not UTF-8, or unreadable): typing,
// the editing keys and the editing commands change nothing and leave no undo
// step; moving the cursor still works; the reason is the view's notice.
TEST(CodeEditorBadInput, ReadOnlyFilesTakeNoEdit)
{
    KivoCodeEditor editor;
    std::string error;
    ASSERT_TRUE(EditorTest::loadMarked(editor, "Item {\n    x: \xEF\xBF\xBD\xE2\x80\xB8\n}\n", error)) << error;
    const KString reason("App.kivo: not UTF-8, opened read-only");
    editor.setReadOnly(reason);
    EXPECT_EQ(editor.notice(), reason);
    for (const char* line : {"'abc", "Return", "Backspace", "Tab", "Backtab", "C+v", "C+x", "C+/", "SC+Backspace"})
        ASSERT_TRUE(EditorTest::runKeyLine(editor, line, error)) << line << ": " << error;
    EXPECT_EQ(EditorTest::markedText(editor), "Item {\n    x: \xEF\xBF\xBD\xE2\x80\xB8\n}\n");
    EXPECT_FALSE(editor.undoStack()->canUndo());
    ASSERT_TRUE(EditorTest::runKeyLine(editor, "Left", error)) << error;
    EXPECT_EQ(EditorTest::markedText(editor), "Item {\n    x: \xE2\x80\xB8\xEF\xBF\xBD\n}\n");

    // Made editable again, typing works.
    editor.setReadOnly(KString());
    EXPECT_TRUE(editor.notice().isEmpty());
    ASSERT_TRUE(EditorTest::runKeyLine(editor, "'!", error)) << error;
    EXPECT_EQ(EditorTest::markedText(editor), "Item {\n    x: !\xE2\x80\xB8\xEF\xBF\xBD\n}\n");
}

// Above the plain-text limit a file has no colours, folds or source model,
// says so in one line, and still types and undoes; the next code file gets
// them all back.
TEST(CodeEditorBadInput, LargeFilesOpenAsPlainText)
{
    std::string big;
    const std::string line = "    data: \xC2\xAB\"0a1b\"\xC2\xBB // [1, 2] {\n";
    big.reserve(size_t(KivoCodeEditor::PlainTextLimit) + 64 * 1024);
    big += "Item {\n";
    // 31 code units in 33 bytes a line.
    while (big.size() / 33 * 31 < size_t(KivoCodeEditor::PlainTextLimit) + 1024)
        big += line;
    big += "}\n";
    KivoCodeEditor editor;
    editor.openText(KString::fromUtf8(big));
    Object::flushPolish();
    EXPECT_TRUE(editor.isPlainText());
    EXPECT_NE(editor.notice().toStdString().find("plain text"), std::string::npos);
    EXPECT_FALSE(hasFormats(editor.sourceDocument()));
    EXPECT_FALSE(hasFormats(editor.displayDocument()));
    EXPECT_EQ(editor.displayDocument()->length(), editor.sourceDocument()->length());
    EXPECT_EQ(editor.dom().mainDom(), nullptr);
    EXPECT_TRUE(editor.foldArrows().empty());

    TextDocument* display = editor.displayDocument();
    display->setCursor(display->cursorForPosition(6));
    TextCursor cursor = display->cursor();
    cursor.insertText(KString("("));
    display->setCursor(cursor);
    Object::flushPolish();
    EXPECT_EQ(editor.sourceDocument()->text().mid(0, 8).toStdString(), "Item {(\n");
    EXPECT_EQ(editor.dom().mainDom(), nullptr);
    ASSERT_TRUE(editor.undoStack()->canUndo());
    editor.undoStack()->undo();
    EXPECT_EQ(editor.sourceDocument()->text().mid(0, 7).toStdString(), "Item {\n");

    editor.openText(KString("Item {\n    x: 1\n}\n"));
    Object::flushPolish();
    EXPECT_FALSE(editor.isPlainText());
    EXPECT_TRUE(editor.notice().isEmpty());
    EXPECT_TRUE(hasFormats(editor.displayDocument()));
    EXPECT_NE(editor.dom().mainDom(), nullptr);
    EXPECT_EQ(editor.foldArrows().size(), 1u);
}

// A NUL shows as a mark before it and stays in the source; the mark goes
// with its NUL and comes back when an undo brings the NUL back.
TEST(CodeEditorBadInput, NulCharactersShowAMark)
{
    const KString nul(KChar(char16_t(0)));
    const KString mark(KChar(char16_t(0x2400)));
    KivoCodeEditor editor;
    editor.openText(KString("a") + nul + KString("b\n"));
    EXPECT_EQ(editor.displayDocument()->text(), KString("a") + mark + nul + KString("b\n"));
    EXPECT_EQ(editor.sourceDocument()->text(), KString("a") + nul + KString("b\n"));
    ASSERT_EQ(editor.nulMarks()->count(), 1u);

    // Typed before the mark: the text goes before the NUL in the source.
    TextDocument* display = editor.displayDocument();
    display->setCursor(display->cursorForPosition(1));
    TextCursor cursor = display->cursor();
    cursor.insertText(KString("x"));
    display->setCursor(cursor);
    EXPECT_EQ(editor.sourceDocument()->text(), KString("ax") + nul + KString("b\n"));
    EXPECT_EQ(editor.displayDocument()->text(), KString("ax") + mark + nul + KString("b\n"));

    editor.sourceDocument()->remove(2, 3);
    EXPECT_EQ(editor.displayDocument()->text(), KString("axb\n"));
    EXPECT_EQ(editor.nulMarks()->count(), 0u);
    editor.undoStack()->undo();
    EXPECT_EQ(editor.displayDocument()->text(), KString("ax") + mark + nul + KString("b\n"));
    EXPECT_EQ(editor.nulMarks()->count(), 1u);
}

// The text is searched in pieces of 65,536 units: NULs on either side of a
// piece's edge and at both ends of the text each get their mark.
TEST(CodeEditorBadInput, NulCharactersAtPieceEdgesShowAMark)
{
    std::u16string units(140000, u'a');
    const std::vector<int> nuls = {0, 65535, 65536, 131072, 139999};
    for (int position : nuls)
        units[size_t(position)] = u'\0';
    KivoCodeEditor editor;
    editor.openText(KString::fromUtf16(units));
    ASSERT_EQ(editor.nulMarks()->count(), nuls.size());
    const KString display = editor.displayDocument()->text();
    ASSERT_EQ(display.length(), int(units.size() + nuls.size()));
    for (size_t i = 0; i < nuls.size(); ++i)
        EXPECT_EQ(display.at(nuls[i] + int(i)).unicode(), 0x2400) << nuls[i];
}

} // namespace
