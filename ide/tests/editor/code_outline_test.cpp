#include "core/text/text_document.h"
#include "ide/editor/code_editor_undo_stack.h"
#include "ide/editor/code_outline.h"
#include "ide/editor/kivo_code_editor.h"
#include "ide/source/kivo_dom.h"
#include "runtime/input/input.h"
#include "support/ide_test_support.h"
#include "vm/object/object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// The rows as "nesting type id flags" lines: e element, f for, w with,
// g group, h highlighted.
std::vector<std::string> rowsOf(const KivoCodeOutline& outline)
{
    std::vector<std::string> rows;
    const KivoOutlineRowModel& model = outline.model();
    for (int32_t i = 0; i < model.size(); ++i) {
        const KivoOutlineNode& node = model.at(i);
        std::string line = std::to_string(node.nesting) + " " + node.type.toStdString();
        if (!node.id.isEmpty())
            line += " " + node.id.toStdString();
        std::string flags;
        if (node.has(KivoOutlineNode::IsElement))
            flags += "e";
        if (node.has(KivoOutlineNode::IsFor))
            flags += "f";
        if (node.has(KivoOutlineNode::IsWith))
            flags += "w";
        if (node.has(KivoOutlineNode::IsGroup))
            flags += "g";
        if (node.has(KivoOutlineNode::IsHighlighted))
            flags += "h";
        if (!flags.empty())
            line += " " + flags;
        rows.push_back(line);
    }
    return rows;
}

// What rows the file's objects give: empty groups, property values,
// unnamed components and behaviours give none of their own.
TEST(CodeOutline, RowsOfTheFile)
{
    struct Case {
        std::string text;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"Item {\n    font { }\n    Rectangle as r { }\n}\n", {"0 Item", "1 Rectangle r"}},
        {"Item {\n    anchors {\n        Rectangle as three { }\n    }\n}\n",
            {"0 Item", "1 anchors g", "2 Rectangle three"}},
        {"Item {\n    for (var \u00abname\u00bb in 0..<3) {\n        Text { }\n    }\n}\n",
            {"0 Item", "1 for var ... ef", "2 Text"}},
        {"Item {\n    for (var entry in 0..<3) { Text { } }\n}\n", {"0 Item", "1 for var entry ef", "2 Text"}},
        {"Item {\n    element Card {\n        Rectangle { }\n    }\n}\n",
            {"0 Item", "1 element Card e", "2 Rectangle"}},
        {"Item {\n    behavior on * {\n        x: 1\n    }\n    Rectangle as b { }\n}\n", {"0 Item", "1 Rectangle b"}},
        {"Item {\n    property Item other: Rectangle { }\n    with Gesture.Tap { }\n}\n",
            {"0 Item", "1 Gesture.Tap w"}},
        {"Item {\n", {}},
    };
    for (const Case& c : cases) {
        KivoCodeEditor editor;
        editor.openText(KString::fromUtf8(c.text));
        EXPECT_EQ(rowsOf(*editor.outline()), c.rows) << c.text;
    }
}

// The object at a position: the innermost definition, the enclosing one
// just past a brace; mode 1 only on the type name.
TEST(CodeOutline, ObjectAtAPosition)
{
    KivoCodeEditor editor;
    const std::string text = "Item as outer {\n    Rectangle as inner {\n        width: 3\n    }\n    height: 2\n}\n";
    editor.openText(KString::fromUtf8(text));
    KivoCodeOutline* outline = editor.outline();
    const int inner = int(text.find("Rectangle"));
    const int innerEnd = int(text.find("}")) + 1;
    const int body = int(text.find("width"));
    struct Case {
        int position;
        int mode;
        const char* id;
    };
    const Case cases[] = {
        {0, 0, "outer"},
        {inner, 0, "inner"},
        {innerEnd - 1, 0, "inner"},
        {innerEnd, 0, "outer"},
        {body, 0, "inner"},
        {body, 1, ""},
        {inner + 9, 1, "inner"},
        {inner + 3, 1, "inner"},
        {int(text.size()), 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outline->objectAt(c.position, c.mode).id().toStdString(), c.id) << c.position << " " << c.mode;

    // A lookup right after typing reads the typed text's tree.
    typeAt(editor, 0, "\n\n");
    EXPECT_EQ(outline->objectAt(inner + 2, 0).id().toStdString(), "inner");
    EXPECT_FALSE(outline->isRefreshPending());
}

// One typed character: one refresh at the end of the turn, with a new tree
// and the rows rewritten in place (ids kept); a designer's property edit
// parses nothing and writes no rows; a structure change writes the rows
// from the same tree.
TEST(CodeOutline, RefreshesKeepRowIds)
{
    KivoCodeEditor editor;
    editor.openText(KString("Item {\n    Rectangle as a { }\n    Text as b { }\n}\n"));
    KivoCodeOutline* outline = editor.outline();
    endTurn();
    const std::vector<OpaqueId> ids{outline->model().idAt(0), outline->model().idAt(1), outline->model().idAt(2)};
    const int parses = outline->reparseCount();
    const int builds = outline->rowBuildCount();

    typeAt(editor, int(source(editor).find(" { }\n}")), "X");
    endTurn();
    EXPECT_EQ(outline->reparseCount(), parses + 1);
    EXPECT_EQ(outline->rowBuildCount(), builds + 1);
    EXPECT_EQ(rowsOf(*outline), (std::vector<std::string>{"0 Item", "1 Rectangle a", "1 Text bX"}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(outline->model().idAt(i), ids[size_t(i)]);

    ASSERT_TRUE(editor.dom().rootObject().property(KString("width")).setInt(KString(), 4));
    endTurn();
    EXPECT_EQ(outline->reparseCount(), parses + 1);
    EXPECT_EQ(outline->rowBuildCount(), builds + 1);

    KivoDom::Object text = editor.dom().rootObject().children().back();
    ASSERT_TRUE(editor.dom().rootObject().insertChildAfter(text, KivoDom::Object()));
    endTurn();
    EXPECT_EQ(outline->reparseCount(), parses + 1);
    EXPECT_EQ(outline->rowBuildCount(), builds + 2);
    EXPECT_EQ(rowsOf(*outline), (std::vector<std::string>{"0 Item", "1 Text bX", "1 Rectangle a"}));
    EXPECT_EQ(outline->model().idAt(1), ids[1]);
}

std::vector<int> selectedRows(const KivoCodeOutline& outline)
{
    std::vector<int> rows;
    for (int32_t i = 0; i < outline.model().size(); ++i) {
        if (outline.model().isSelected(i))
            rows.push_back(i);
    }
    return rows;
}

// In code mode the cursor selects its object's row alone; a selection of
// text changes nothing; in design mode the cursor is not followed, and
// switching back moves the cursor to the one selected row's object.
TEST(CodeOutline, SelectionFollowsTheCursor)
{
    KivoCodeEditor editor;
    const std::string text = "Item {\n    Rectangle as a { }\n    Text as b { }\n}\n";
    editor.openText(KString::fromUtf8(text));
    KivoCodeOutline* outline = editor.outline();
    TextDocument* source = editor.sourceDocument();
    const int a = int(text.find("Rectangle"));
    const int b = int(text.find("Text"));
    source->setCursor(source->cursorForPosition(a + 2));
    EXPECT_EQ(selectedRows(*outline), std::vector<int>{1});
    source->setCursor(source->cursorForPosition(b));
    EXPECT_EQ(selectedRows(*outline), std::vector<int>{2});
    TextCursor range = source->cursorForPosition(a);
    range.movePosition(TextCursor::SetPosition, TextCursor::KeepAnchor, a + 3);
    source->setCursor(range);
    EXPECT_EQ(selectedRows(*outline), std::vector<int>{2});

    outline->setEditMode(1);
    source->setCursor(source->cursorForPosition(0));
    EXPECT_EQ(selectedRows(*outline), std::vector<int>{2});
    std::vector<unsigned> requested;
    outline->cursorRequested.connect([&](unsigned position) { requested.push_back(position); });
    outline->setEditMode(0);
    EXPECT_EQ(requested, std::vector<unsigned>{unsigned(b)});
}

// Clicks with modifiers: alone, Command toggles, Shift selects the range
// from the current row and drops selected runs beside it, Option selects
// nothing and asks for the type's definition. Mode 2 keeps the only row.
TEST(CodeOutline, RowClicks)
{
    KivoCodeEditor editor;
    std::string text = "Item {\n";
    for (int i = 0; i < 7; ++i)
        text += "    Rectangle as r" + std::to_string(i) + " { }\n";
    text += "}\n";
    editor.openText(KString::fromUtf8(text));
    KivoCodeOutline* outline = editor.outline();
    KivoOutlineRowModel& model = outline->model();
    std::vector<unsigned> cursor, definition;
    outline->cursorRequested.connect([&](unsigned position) { cursor.push_back(position); });
    outline->definitionRequested.connect([&](unsigned position) { definition.push_back(position); });
    auto click = [&](int row, uint32_t modifiers) {
        Input::setCurrentModifiers(modifiers);
        outline->rowSelected(model.idAt(row));
        Input::setCurrentModifiers(0);
    };

    click(3, 0);
    EXPECT_EQ(selectedRows(*outline), std::vector<int>{3});
    EXPECT_EQ(cursor, std::vector<unsigned>{unsigned(text.find("Rectangle as r2"))});
    click(1, Input::Command);
    click(7, Input::Command);
    EXPECT_EQ(selectedRows(*outline), (std::vector<int>{1, 3, 7}));
    // Current is row 7: the range 5..7 drops nothing; then from 5 to 4 the
    // run 5..7 below is dropped, and the run at 3 above.
    click(5, Input::Shift);
    EXPECT_EQ(selectedRows(*outline), (std::vector<int>{1, 3, 5, 6, 7}));
    click(4, Input::Shift);
    EXPECT_EQ(selectedRows(*outline), (std::vector<int>{1, 4, 5, 6, 7}));

    click(2, Input::Option);
    EXPECT_EQ(selectedRows(*outline), (std::vector<int>{1, 4, 5, 6, 7}));
    EXPECT_EQ(definition, std::vector<unsigned>{unsigned(text.find("Rectangle as r1"))});

    click(2, 0);
    model.select(2, 2);
    EXPECT_EQ(selectedRows(*outline), std::vector<int>{2});
    model.select(2, 1);
    EXPECT_TRUE(selectedRows(*outline).empty());
    EXPECT_EQ(model.currentIndex(), -1);

    // A handler of a removed row does nothing.
    const OpaqueId gone = model.idAt(7);
    const KString before = editor.sourceDocument()->text();
    TextCursor all = editor.sourceDocument()->cursorForPosition(0);
    all.movePosition(TextCursor::SetPosition, TextCursor::KeepAnchor, editor.sourceDocument()->text().length());
    all.insertText(KString("Item { }\n"));
    endTurn();
    ASSERT_EQ(model.size(), 1);
    click(0, 0);
    outline->rowSelected(gone);
    outline->rowIdChanged(gone, KString("x"));
    outline->rowContextMenu(gone, 1, 2);
    EXPECT_EQ(selectedRows(*outline), std::vector<int>{0});
    EXPECT_EQ(editor.sourceDocument()->text().toStdString(), "Item { }\n");
    (void)before;
}

// Renaming a row turns the text into an id; a text with no letter renames
// nothing.
TEST(CodeOutline, RenameMakesAnIdentifier)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Hello World", "helloWorld"},
        {"3d", "d"},
        {"!!", "a"},
    };
    for (const auto& [typed, id] : cases) {
        KivoCodeEditor editor;
        editor.openText(KString("Item {\n    Rectangle as a { }\n}\n"));
        KivoCodeOutline* outline = editor.outline();
        outline->rowIdChanged(outline->model().idAt(1), KString::fromUtf8(std::string(typed)));
        endTurn();
        EXPECT_EQ(outline->model().at(1).id.toStdString(), id) << typed;
        EXPECT_EQ(editor.dom().rootObject().children().front().id().toStdString(), id) << typed;
    }
}

// The selection lists: all selected objects, the single one, and the top
// ones (a selected child of a selected row left out).
TEST(CodeOutline, SelectionLists)
{
    KivoCodeEditor editor;
    editor.openText(KString("Item {\n    Rectangle as a {\n        Text as b { }\n    }\n    Text as c { }\n}\n"));
    KivoCodeOutline* outline = editor.outline();
    KivoOutlineRowModel& model = outline->model();
    model.select(1, 0);
    EXPECT_EQ(outline->selectedObject().id().toStdString(), "a");
    model.select(2, 1);
    model.select(3, 1);
    EXPECT_TRUE(outline->selectedObject().isNull());
    std::vector<std::string> all, top;
    for (const KivoDom::Object& o : outline->selectedObjects())
        all.push_back(o.id().toStdString());
    for (const KivoDom::Object& o : outline->selectedTopObjects())
        top.push_back(o.id().toStdString());
    EXPECT_EQ(all, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(top, (std::vector<std::string>{"a", "c"}));

    // The designer's object is highlighted in design mode only.
    outline->setDesignerObject(outline->objectOfRow(3));
    EXPECT_FALSE(model.at(3).has(KivoOutlineNode::IsHighlighted));
    outline->setEditMode(1);
    EXPECT_TRUE(model.at(3).has(KivoOutlineNode::IsHighlighted));
}

// The inspector's double: what it was last asked to highlight.
class Highlight : public KivoCodeOutline::LiveHighlight {
public:
    void highlight(OpaqueId, const KivoDom::Object& object) override { shown = object.id().toStdString(); }
    void clearHighlight(OpaqueId) override { shown = "-"; }
    std::string shown;
};

// The row under the pointer is highlighted live until the pointer leaves
// it; in design mode the designer's object wins. A refresh forgets the row
// under the pointer.
TEST(CodeOutline, LiveHighlightFollowsThePointerAndTheDesigner)
{
    // Made first: the outline clears its highlight when the editor goes.
    Highlight highlight;
    KivoCodeEditor editor;
    editor.openText(KString("Item {\n    Rectangle as a { }\n    Text as b { }\n}\n"));
    KivoCodeOutline* outline = editor.outline();
    outline->setLiveHighlight(&highlight);
    std::vector<std::string> entered;
    outline->entered.connect([&](const KivoDom::Object& object) { entered.push_back(object.id().toStdString()); });
    KivoOutlineRowModel& rows = outline->model();
    outline->rowEntered(rows.idAt(1), true);
    EXPECT_EQ(highlight.shown, "a");
    outline->rowEntered(rows.idAt(2), false);
    EXPECT_EQ(highlight.shown, "a");
    outline->rowEntered(rows.idAt(1), false);
    EXPECT_EQ(highlight.shown, "-");
    EXPECT_EQ(entered, (std::vector<std::string>{"a", ""}));

    outline->rowEntered(rows.idAt(1), true);
    outline->setEditMode(1);
    outline->setDesignerObject(outline->objectOfRow(2));
    EXPECT_EQ(highlight.shown, "b");
    outline->setDesignerObject(KivoDom::Object());
    EXPECT_EQ(highlight.shown, "a");
    typeAt(editor, 0, " ");
    endTurn();
    EXPECT_EQ(highlight.shown, "-");
}

} // namespace

// Above the worker limit the turn's end parses a copy on a worker; the tree
// is installed when the text did not change meanwhile, and refreshIfPending
// waits for it. Two edits in quick turns install only the later text.
TEST(CodeOutline, BigTextsReparseOnAWorker)
{
    std::string big = "Item {\n    width: 1\n";
    while (big.size() <= size_t(KivoCodeOutline::WorkerReparseLimit))
        big += "    // filler line of a big component file, long enough to count\n";
    big += "}\n";
    KivoCodeEditor editor;
    editor.openText(KString::fromUtf8(big));
    KivoCodeOutline* outline = editor.outline();
    outline->refreshIfPending();
    const int opened = outline->reparseCount();
    EXPECT_EQ(widthOf(editor), 1);

    typeAt(editor, 19, "2");
    endTurn();
    EXPECT_FALSE(outline->isRefreshPending());
    outline->refreshIfPending();
    EXPECT_FALSE(outline->isWorkerParsePending());
    EXPECT_EQ(outline->reparseCount(), opened + 1);
    EXPECT_EQ(widthOf(editor), 12);

    typeAt(editor, 20, "3");
    endTurn();
    typeAt(editor, 21, "4");
    endTurn();
    ASSERT_TRUE(IdeTest::spinUntil([outline] { return !outline->isWorkerParsePending(); }, 20000));
    outline->refreshIfPending();
    EXPECT_EQ(widthOf(editor), 1234);
    EXPECT_EQ(editor.dom().source().toStdString(), source(editor));
}
