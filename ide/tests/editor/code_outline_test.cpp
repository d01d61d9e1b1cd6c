#include "core/text/text_document.h"
#include "ide/editor/code_editor_undo_stack.h"
#include "ide/editor/code_outline.h"
#include "ide/editor/kivo_code_editor.h"
#include "ide/source/kivo_dom.h"
#include "vm/object/object.h"

#include <gtest/gtest.h>

namespace {

// The end of the main-loop turn.
void endTurn()
{
    Object::flushPolish();
}

void typeAt(KivoCodeEditor& editor, int position, const char* typed)
{
    TextDocument* display = editor.displayDocument();
    display->setCursor(display->cursorForPosition(position));
    TextCursor cursor = display->cursor();
    cursor.insertText(KString::fromUtf8(std::string(typed)));
    display->setCursor(cursor);
}

std::string source(const KivoCodeEditor& editor)
{
    return editor.sourceDocument()->text().toStdString();
}

int widthOf(const KivoCodeEditor& editor)
{
    return editor.dom().rootObject().property(KString("width")).intValue(KString(), -1);
}

// Typing reaches the source model at the end of the turn, with one reparse
// however many keys were typed; a turn without a change parses nothing.
TEST(CodeOutline, TypingReparsesOncePerTurn)
{
    KivoCodeEditor editor;
    editor.openText(KString("Item {\n    width: 1\n}\n"));
    KivoCodeOutline* outline = editor.outline();
    EXPECT_EQ(outline->reparseCount(), 1);
    EXPECT_EQ(widthOf(editor), 1);
    endTurn();
    EXPECT_EQ(outline->reparseCount(), 1);

    typeAt(editor, 19, "2");
    typeAt(editor, 20, "3");
    EXPECT_TRUE(outline->isRefreshPending());
    EXPECT_EQ(widthOf(editor), 1);
    endTurn();
    EXPECT_EQ(outline->reparseCount(), 2);
    EXPECT_EQ(widthOf(editor), 123);
    EXPECT_EQ(editor.dom().source().toStdString(), source(editor));
    endTurn();
    EXPECT_EQ(outline->reparseCount(), 2);
}

// A write through the model changes the text in one undo step and is not
// parsed again; undoing it changes the text only, which the next turn
// parses. A write on a tree the text has left behind parses first.
TEST(CodeOutline, ModelWritesAreOneUndoStepWithoutReparse)
{
    KivoCodeEditor editor;
    editor.openText(KString("Item {\n    width: 1\n}\n"));
    KivoCodeOutline* outline = editor.outline();
    const int steps = editor.undoStack()->stepCount();
    ASSERT_TRUE(editor.dom().rootObject().property(KString("width")).setInt(KString(), 40));
    EXPECT_EQ(source(editor), "Item {\n    width: 40\n}\n");
    EXPECT_EQ(editor.displayDocument()->text().toStdString(), "Item {\n    width: 40\n}\n");
    EXPECT_EQ(editor.undoStack()->stepCount(), steps + 1);
    endTurn();
    EXPECT_EQ(outline->reparseCount(), 1);

    editor.undoStack()->undo();
    EXPECT_EQ(source(editor), "Item {\n    width: 1\n}\n");
    endTurn();
    EXPECT_EQ(outline->reparseCount(), 2);
    EXPECT_EQ(widthOf(editor), 1);

    // Typed, then written before the turn ends: the write parses the typed
    // text first; the handle of the old tree is refused, a new one writes.
    typeAt(editor, 19, "5");
    EXPECT_FALSE(editor.dom().rootObject().property(KString("height")).setInt(KString(), 7));
    EXPECT_EQ(outline->reparseCount(), 3);
    EXPECT_EQ(source(editor), "Item {\n    width: 15\n}\n");
    ASSERT_TRUE(editor.dom().rootObject().property(KString("height")).setInt(KString(), 7));
    EXPECT_EQ(source(editor), "Item {\n    width: 15\n    height: 7\n}\n");
    endTurn();
    EXPECT_EQ(outline->reparseCount(), 3);
}

// A refresh queued by an editor that is gone finds nothing to run.
TEST(CodeOutline, AQueuedRefreshOutlivesNoOutline)
{
    {
        KivoCodeEditor editor;
        editor.openText(KString("Item { }\n"));
        typeAt(editor, 0, "x");
        EXPECT_TRUE(editor.outline()->isRefreshPending());
    }
    endTurn();
}

} // namespace
