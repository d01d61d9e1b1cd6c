/*
 * Checks the view state that an undo stack keeps beside its edit history: mode, scroll, split,
 * visual settings and folds. Setters fill a stack, saveViewState turns it into JSON, and
 * restoreViewState reads that back, its second argument choosing a partial restore. The last test
 * takes the longer path through serialize and restore, where the document's text decides how much
 * of the record is accepted.
 */
#include "core/text/text_document.h"
#include "ide/editor/code_editor_undo_stack.h"

#include <gtest/gtest.h>

namespace {

using UndoStack = KivoCodeEditor::UndoStack;

TEST(CodeEditorViewState, FreshStackSavesTheDefaults)
{
    TextDocument document;
    UndoStack stack({&document});
    // The visual offset and the folds have no defaults to write, so their keys are absent until
    // they are set.
    EXPECT_EQ(stack.saveViewState().toJson().toStdString(),
        R"({"editMode":1,"sx":0,"sy":0,"splitMode":false,"splitPerc":0.75,"visualScale":100,"visualShowLinks":true})");
    // Mode 1 is reported here, yet it counts as known only after a setter or a restore supplies
    // it.
    EXPECT_FALSE(stack.isEditModeKnown());
}

TEST(CodeEditorViewState, SaveAndFullRestoreKeepEveryField)
{
    TextDocument document;
    UndoStack stack({&document});
    stack.setEditMode(0);
    stack.setScrollOffset(12.5f, 300);
    stack.setSplitMode(true);
    stack.setSplitPercent(0.5f);
    // Each pair is flattened in order, so {10, 20} and {40, 5} are saved as [10,20,40,5].
    stack.setFoldBlocks({{10, 20}, {40, 5}});
    stack.setVisualScale(150);
    stack.setVisualShowLinks(false);
    // Zero is a real offset: setting it makes both keys appear in the JSON.
    stack.setVisualOffset(0, 0);
    const JsonValue saved = stack.saveViewState();
    EXPECT_EQ(saved.toJson().toStdString(),
        R"({"editMode":0,"sx":12.5,"sy":300,"splitMode":true,"splitPerc":0.5,"visualScale":150,)"
        R"("visualOffsetX":0,"visualOffsetY":0,"visualShowLinks":false,"foldBlocks":[10,20,40,5]})");

    UndoStack other({&document});
    other.restoreViewState(saved, false);
    EXPECT_EQ(other.saveViewState(), saved);
    EXPECT_TRUE(other.isEditModeKnown());
    EXPECT_TRUE(other.hasVisualOffset());
}

TEST(CodeEditorViewState, PartialRestoreTakesOnlyWhatSurvivesAChangedText)
{
    TextDocument document;
    UndoStack stack({&document});
    stack.restoreViewState(JsonValue::parse(R"({"editMode":0,"sx":5,"sy":6,"splitMode":true,"splitPerc":0.25,)"
                                            R"("visualScale":80,"visualOffsetX":3,"visualShowLinks":false,)"
                                            R"("foldBlocks":[1,2]})"),
        true);
    // Scroll, visual offset and folds are dropped because they depend on the text; mode, split,
    // scale and links are kept.
    EXPECT_EQ(stack.saveViewState().toJson().toStdString(),
        R"({"editMode":0,"sx":0,"sy":0,"splitMode":true,"splitPerc":0.25,"visualScale":80,"visualShowLinks":false})");
    // Without a mode the panel chooses one.
    stack.restoreViewState(JsonValue::parse("{}"), false);
    EXPECT_EQ(stack.editMode(), 1);
    EXPECT_FALSE(stack.isEditModeKnown());
    // Unlike the scale, a missing split percentage falls back to its default, replacing the 0.25
    // restored above.
    EXPECT_EQ(stack.splitPercent(), 0.75f);
    EXPECT_EQ(stack.visualScale(), 80); // kept when the key is missing
}

TEST(CodeEditorViewState, SettersMarkOnlyChanges)
{
    TextDocument document;
    UndoStack stack({&document});
    // Starts from a known unmodified state, so that any setter below that marks the stack shows
    // up.
    stack.setModified(false);
    stack.setScrollOffset(0, 0);
    stack.setSplitMode(false);
    stack.setSplitPercent(0.75f);
    stack.setVisualScale(100);
    stack.setVisualShowLinks(true);
    stack.setFoldBlocks({});
    stack.setEditMode(1);
    EXPECT_FALSE(stack.isModified());
    // Setting the mode to its current value still makes it known, without marking a change.
    EXPECT_TRUE(stack.isEditModeKnown());
    // The first offset counts as a change even at (0, 0); the same again does not.
    stack.setVisualOffset(0, 0);
    EXPECT_TRUE(stack.isModified());
    stack.setModified(false);
    stack.setVisualOffset(0, 0);
    EXPECT_FALSE(stack.isModified());
    // The mode keeps its bits above the low eight.
    stack.restoreViewState(JsonValue::parse(R"({"editMode":513})"), false);
    stack.setEditMode(0x100);
    // 513 is 512 + 1. The setter replaces only the low byte, and that of 0x100 is 0, so 512
    // remains and the argument's own high bit is ignored.
    EXPECT_EQ(stack.editMode(), 512);
}

TEST(CodeEditorViewState, TravelsWithTheHistory)
{
    TextDocument document;
    document.setText(KString("Item {}"));
    UndoStack stack({&document});
    // Made after the stack is attached, so there is an edit to undo.
    document.replace(6, 6, KString("x"));
    stack.setFoldBlocks({{5, 2}});
    stack.setScrollOffset(0, 40);
    stack.setEditMode(0);
    const KString record = stack.serialize();

    // The same text: history and view state come back.
    TextDocument same;
    same.setText(document.text());
    UndoStack restored({&same});
    restored.restore(record);
    EXPECT_TRUE(restored.canUndo());
    EXPECT_EQ(restored.saveViewState(), stack.saveViewState());

    // A changed text: the history is lost, the position-bound state too.
    TextDocument changed;
    changed.setText(KString("Rect {}"));
    UndoStack partial({&changed});
    partial.restore(record);
    EXPECT_FALSE(partial.canUndo());
    // 0 differs from the default 1, which proves the mode came from the record.
    EXPECT_EQ(partial.editMode(), 0);
    EXPECT_TRUE(partial.foldBlocks().empty());
    EXPECT_EQ(partial.scrollOffset().second, 0);

    // Clearing resets it.
    restored.clear();
    EXPECT_EQ(restored.saveViewState(), UndoStack({&same}).saveViewState());
}

} // namespace
