// The outline's context menu and the auxiliary view of data-model objects,
// through the menu tree the panel builds and a stand-in for the data
// editors' views.

#include "core/clipboard/platform/pasteboard.h"
#include "core/text/text_document.h"
#include "ide/editor/code_editor_context_menu.h"
#include "ide/editor/code_editor_undo_stack.h"
#include "ide/editor/code_outline.h"
#include "ide/editor/kivo_code_editor.h"
#include "ide/source/kivo_dom.h"
#include "ide/toolkit/vaz_action.h"
#include "ide/toolkit/vaz_menu.h"
#include "vm/object/object.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Rows without an action are skipped before their title is read, so separators are passed over.
// The result points at one of the menu's own rows, so the menu must outlive it. A missing title
// gives null, which a caller has to rule out before dereferencing.
const VazMenu::Row* rowTitled(const VazMenu& menu, const char* title)
{
    for (const VazMenu::Row& row : menu.rows()) {
        if (row.action && row.action->title() == KString::fromUtf8(std::string(title)))
            return &row;
    }
    return nullptr;
}

// The outline numbers these objects in source order from the root: Item is row 0, a is row 1, b is
// row 2 and c is row 3. The tests select by these numbers and compare the whole text, so a change
// here shifts both.
const char* const File = "Item {\n    Rectangle as a { }\n    Text as b { }\n    Text as c { }\n}\n";

// No menu in visual mode; with one row selected Cut and Copy act on it;
// with two they are off and Delete removes both in one undo step.
TEST(OutlineMenu, ActsOnTheSelectedRows)
{
    KivoCodeEditor editor;
    editor.openText(KString(File));
    MemoryPasteboard pasteboard;
    editor.setMode(KivoCodeEditor::VisualMode);
    EXPECT_EQ(editor.buildOutlineMenu(pasteboard), nullptr);
    editor.setMode(KivoCodeEditor::CodeMode);

    KivoOutlineRowModel& rows = editor.outline()->model();
    rows.select(2, 0);
    std::unique_ptr<VazMenu> one = editor.buildOutlineMenu(pasteboard);
    ASSERT_TRUE(one);
    ASSERT_TRUE(rowTitled(*one, "Copy") && rowTitled(*one, "Paste") && rowTitled(*one, "Delete"));
    EXPECT_TRUE(rowTitled(*one, "Copy")->action->isEnabled());
    EXPECT_FALSE(rowTitled(*one, "Paste")->action->isEnabled());
    rowTitled(*one, "Copy")->action->trigger();
    ASSERT_FALSE(pasteboard.items().empty());
    // The copied text is the object's own source, without the line's indentation or its line
    // break.
    EXPECT_EQ(pasteboard.items()[0][0].data, "Text as b { }");

    // Second argument 0 replaces the selection, dropping row 2, and 1 then adds row 3 without the
    // row between. That leaves a and c selected, so b must survive the delete.
    rows.select(1, 0);
    rows.select(3, 1);
    std::unique_ptr<VazMenu> two = editor.buildOutlineMenu(pasteboard);
    ASSERT_TRUE(two);
    EXPECT_FALSE(rowTitled(*two, "Cut")->action->isEnabled());
    EXPECT_FALSE(rowTitled(*two, "Copy")->action->isEnabled());
    // Taken just before Delete, so the check counts only what Delete adds, whatever the stack
    // already holds.
    const int steps = editor.undoStack()->stepCount();
    rowTitled(*two, "Delete")->action->trigger();
    EXPECT_EQ(editor.sourceDocument()->text().toStdString(), "Item {\n    Text as b { }\n}\n");
    EXPECT_EQ(editor.undoStack()->stepCount(), steps + 1);
    editor.undoStack()->undo();
    EXPECT_EQ(editor.sourceDocument()->text().toStdString(), File);
}

// The selected object's go-to entry leads the menu and its events end it;
// with two rows selected there is no go-to entry and the events are off.
TEST(OutlineMenu, GoesToTheSelectedObjectsTypeAndEvents)
{
    KivoCodeEditor editor;
    editor.openText(KString(File));
    editor.setMode(KivoCodeEditor::CodeMode);
    std::vector<std::pair<std::string, int>> followed;
    // The lookup fills in the info for every name but reports success for Text alone, so Rectangle
    // and Item count as unresolved.
    editor.contextMenu()->setTypeLookup([](const KString& name, int, KivoCodeEditorContextMenu::TypeInfo& info) {
        info.name = name;
        info.kind = 3;
        info.file = KString("/p/") + name + KString(".kivo");
        info.metaObject = Object::staticMetaObject();
        return name == KString("Text");
    });
    editor.contextMenu()->setTypeOpener([&](const KivoCodeEditorContextMenu::TypeInfo& info, int position) {
        followed.emplace_back(info.name.toStdString(), position);
    });
    MemoryPasteboard pasteboard;
    KivoOutlineRowModel& rows = editor.outline()->model();
    rows.select(2, 0);
    std::unique_ptr<VazMenu> one = editor.buildOutlineMenu(pasteboard);
    ASSERT_TRUE(one);
    // Guards the reads of the first two rows below.
    ASSERT_GE(one->rows().size(), 2u);
    ASSERT_TRUE(one->rows().front().action);
    EXPECT_EQ(one->rows().front().action->title().toStdString(), "Go to element \"Text\"");
    EXPECT_TRUE(one->rows()[1].separator);
    one->rows().front().action->trigger();
    // The opener should get the offset where the object's type name starts, not the start of its
    // line: 7 characters for the first line, 23 for the second and 4 of indentation make 34.
    const int at = KString(File).indexOf(KString("Text as b"));
    EXPECT_EQ(followed, (std::vector<std::pair<std::string, int>>{{"Text", at}}));
    ASSERT_TRUE(one->rows().back().submenu);
    EXPECT_EQ(one->rows().back().submenu->title().toStdString(), "Events");

    // Rows 2 and 3 are both Text, so even a shared type brings no go-to entry.
    rows.select(3, 1);
    std::unique_ptr<VazMenu> two = editor.buildOutlineMenu(pasteboard);
    ASSERT_TRUE(two);
    EXPECT_TRUE(two->rows().front().separator);
    ASSERT_TRUE(two->rows().back().submenu);
    EXPECT_FALSE(two->rows().back().submenu->isEnabled());
}

class View : public KivoCodeEditor::AuxiliaryView {
public:
    Item* item() override { return nullptr; }
    void setObject(const KivoDom::Object& object, const FS::Path&) override { shown = object.id().toStdString(); }
    std::string shown;
};

// Both factories raise one counter, so a reused view shows as an unchanged count whichever kind
// was asked for.
class Views : public KivoCodeEditor::AuxiliaryViews {
public:
    std::unique_ptr<KivoCodeEditor::AuxiliaryView> createUserModelView() override
    {
        ++made;
        return std::make_unique<View>();
    }
    std::unique_ptr<KivoCodeEditor::AuxiliaryView> createJsonModelView(TextUndoStack*) override
    {
        ++made;
        return std::make_unique<View>();
    }
    int made = 0;
};

// A JSON model opened twice reuses its view; another object closes the view
// and is not taken; a row asking for the cursor closes it too.
TEST(OutlineMenu, DataModelsOpenInTheAuxiliaryView)
{
    KivoCodeEditor editor;
    editor.openText(KString("Item {\n    Model.Json as j { }\n    Model.Data as d { }\n    Text as t { }\n}\n"));
    Views views;
    editor.setAuxiliaryViews(&views);
    KivoCodeOutline* outline = editor.outline();
    KivoCodeOutline::CanActivateInterface* activation = outline->canActivateInterface();
    ASSERT_TRUE(activation);
    // Row 0 is the root Item, so the three children start at row 1.
    const KivoDom::Object json = outline->objectOfRow(1), data = outline->objectOfRow(2),
                          text = outline->objectOfRow(3);
    EXPECT_EQ(activation->activationKind(json), 2);
    EXPECT_EQ(activation->activationKind(data), 2);
    EXPECT_EQ(activation->activationKind(text), 0);
    EXPECT_TRUE(activation->activate(json));
    EXPECT_TRUE(activation->activate(json));
    EXPECT_EQ(views.made, 1);
    EXPECT_EQ(editor.auxObject(), json);
    EXPECT_TRUE(activation->activate(data));
    EXPECT_EQ(views.made, 2);
    EXPECT_FALSE(activation->activate(text));
    EXPECT_TRUE(editor.auxObject().isNull());
    // Opens the view again so that the row selection below has something to close; without this
    // the object would already be null.
    EXPECT_TRUE(activation->activate(json));
    outline->rowSelected(outline->model().idAt(3));
    EXPECT_TRUE(editor.auxObject().isNull());
    // The third opening of the JSON model made nothing new: one view for j, one for d, and j's was
    // kept through both the switch to d and the close.
    EXPECT_EQ(views.made, 2);
}

} // namespace
