// The code editor panel over a file on the local disk: outside changes to a
// clean file are one undo step, a change under unsaved edits asks which text
// to keep and loses neither, a deleted file keeps its text and says so, and
// the editor file's read-only reason reaches the panel.
#include "core/eventloop/event_loop.h"
#include "core/text/text_document.h"
#include "ide/editor/code_editor_undo_stack.h"
#include "ide/editor/kivo_code_editor.h"
#include "ide/project/drives/ide_drive.h"
#include "ide/project/editing/editor_file.h"
#include "support/ide_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using IdeTest::k;
using IdeTest::s;

namespace {

class CodeEditorFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        EventLoop::initMainLoop();
        folder = IdeTest::scratch(
            std::string("code_editor_file_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Saves happen when the test flushes.
        KivoEditorFile::setTimers({[](unsigned, std::function<void()>) { return uint64_t(1); }, [](uint64_t) {}});
    }
    void TearDown() override { KivoEditorFile::setTimers({}); }

    FS::Path path(const std::string& name) { return FS::Path(KivoIDEDrive::shared(), k(folder + "/" + name)); }
    void open(const std::string& name, const std::string& text)
    {
        IdeTest::writeFile(folder + "/" + name, text);
        panel.openFile(path(name));
        // The watch is in place before the test touches the file.
        IdeTest::spinFor(300);
    }
    void type(const std::string& text)
    {
        TextDocument* doc = panel.sourceDocument();
        doc->replace(doc->length(), doc->length(), k(text));
        panel.undoStack()->breakMerge();
    }
    std::string text() const { return s(panel.sourceDocument()->text().toUtf8()); }
    std::string notice() const { return s(panel.notice().toUtf8()); }

    std::string folder;
    KivoCodeEditor panel;
};

} // namespace

TEST_F(CodeEditorFile, AnOutsideChangeToACleanFileIsOneUndoStep)
{
    open("App.kivo", "Item {\n}\n");
    type("// one\n");
    panel.editorFile()->flush();
    IdeTest::spinFor(300);
    IdeTest::writeFile(folder + "/App.kivo", "Rectangle {\n}\n");
    ASSERT_TRUE(IdeTest::spinUntil([&] { return text() == "Rectangle {\n}\n"; }, 5000));
    EXPECT_EQ(notice(), "");
    EXPECT_EQ(s(panel.gutterText().toUtf8()), "1\n2\n3\n");
    panel.undoStack()->undo();
    EXPECT_EQ(text(), "Item {\n}\n// one\n");
    // The editor's text came back as an edit, saved like one.
    EXPECT_TRUE(panel.editorFile()->savePending());
    panel.undoStack()->undo();
    EXPECT_EQ(text(), "Item {\n}\n");
    panel.undoStack()->redo();
    panel.undoStack()->redo();
    EXPECT_EQ(text(), "Rectangle {\n}\n");
}

// Under unsaved edits the bar offers the choice; either answer keeps the
// other text one undo step away, or on disk.
TEST_F(CodeEditorFile, AChangeUnderUnsavedEditsAsksAndLosesNothing)
{
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "keep mine" : "load from disk");
        open("App.kivo", "Item {}\n");
        type("// mine\n");
        IdeTest::writeFile(folder + "/App.kivo", "Outside {}\n");
        ASSERT_TRUE(IdeTest::spinUntil([&] { return panel.editorFile()->hasConflict(); }, 5000));
        EXPECT_EQ(notice(), "App.kivo: changed on disk while edits were unsaved");
        EXPECT_EQ(text(), "Item {}\n// mine\n");
        if (keep)
            panel.keepMine();
        else
            panel.loadFromDisk();
        EXPECT_EQ(notice(), "");
        EXPECT_FALSE(panel.editorFile()->hasConflict());
        panel.editorFile()->flush();
        if (keep) {
            EXPECT_EQ(text(), "Item {}\n// mine\n");
            EXPECT_EQ(IdeTest::readFile(folder + "/App.kivo"), "Item {}\n// mine\n");
        } else {
            EXPECT_EQ(text(), "Outside {}\n");
            panel.undoStack()->undo();
            EXPECT_EQ(text(), "Item {}\n// mine\n");
        }
        IdeTest::spinFor(300);
    }
}

TEST_F(CodeEditorFile, ADeletedFileKeepsItsTextAndSaysSo)
{
    open("App.kivo", "Item {}\n");
    std::filesystem::remove(folder + "/App.kivo");
    ASSERT_TRUE(IdeTest::spinUntil([&] { return !panel.notice().isEmpty(); }, 5000));
    EXPECT_EQ(notice(), "App.kivo: deleted on disk; the text is kept and the next save writes it again");
    EXPECT_EQ(text(), "Item {}\n");
    type("// again\n");
    panel.editorFile()->flush();
    EXPECT_EQ(IdeTest::readFile(folder + "/App.kivo"), "Item {}\n// again\n");
    EXPECT_EQ(notice(), "");
}

TEST_F(CodeEditorFile, TheFilesReadOnlyReasonReachesThePanel)
{
    open("old.kivo", "Item { // caf\xE9 }\n");
    EXPECT_TRUE(panel.isReadOnly());
    EXPECT_EQ(notice(), "old.kivo: not UTF-8, opened read-only");
    open("App.kivo", "Item {}\n");
    EXPECT_FALSE(panel.isReadOnly());
    EXPECT_EQ(notice(), "");
}
