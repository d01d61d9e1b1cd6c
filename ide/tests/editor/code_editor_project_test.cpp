// The code editor over a real project: the build manager's builds reach the
// error bars and the next-error jump, and the code menu takes its type names
// from the type manager and its classes from the last build's debug objects.
#include "compiler/common/error.h"
#include "core/eventloop/event_loop.h"
#include "core/text/text_document.h"
#include "ide/editor/code_editor_back_list.h"
#include "ide/editor/code_editor_context_menu.h"
#include "ide/editor/code_editor_errors.h"
#include "ide/editor/code_editor_project.h"
#include "ide/editor/code_outline.h"
#include "ide/editor/kivo_code_editor.h"
#include "ide/project/drives/ide_drive.h"
#include "ide/project/editing/build_manager.h"
#include "ide/project/editing/editor_file.h"
#include "ide/project/editing/project_source.h"
#include "ide/project/editing/type_manager.h"
#include "ide/project/editing/undo_db.h"
#include "ide/shell/kivo_ide.h"
#include "ide/toolkit/vaz_action.h"
#include "ide/toolkit/vaz_menu.h"
#include "runtime/registry/builtin_component_types.h"
#include "support/fixed_project_source.h"
#include "support/ide_test_support.h"
#include "support/menu_rows.h"
#include "support/project_test_setup.h"
#include "vm/debug/debug_data.h"
#include "vm/object/component_type_registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using IdeTest::k;
using IdeTest::s;

namespace {

class Browser : public KivoCodeEditorBackList::Environment {
public:
    KivoCodeEditorBackList::Selection microscopeSelection() override { return {}; }
    void setMicroscopeSelection(const KivoCodeEditorBackList::Selection&) override { }
    bool openFile(const FS::Path& path) override
    {
        opened = s(path.path());
        return true;
    }
    void focusEditorStack() override { }
    std::string opened;
};

class CodeEditorProject : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string folder = IdeTest::setUpProjectTest("editor_project_");
        KivoUndoDB::setDataFolder(k(folder + "/data"));
        db = std::make_unique<KivoUndoDB>();
        KivoEditorFile::setTimers({[](unsigned, std::function<void()>) { return uint64_t(1); }, [](uint64_t) {}});
        KivoIDE::debugFlags = 0;
        project = folder + "/editor_project";
        std::filesystem::copy(
            std::string(KIVO_FIXTURES_DIR "/editor_project"), project, std::filesystem::copy_options::recursive);
        disk = new KivoIDEDrive();
        drive = new KivoProjectDrive(k("editor_project"), FS::Path(disk, k(project)),
            KivoProjectDrive::CoreModule | KivoProjectDrive::AppleModule | KivoProjectDrive::MaterialModule);
        source.root = FS::Path(drive, k(project));
        source.files = {path("App.kivo"), path("Card.kivo")};
        builds = std::make_unique<KivoBuildManager>(nullptr, &source);
        types = std::make_unique<KivoTypeManager>(nullptr, &source);
        source.currentProjectChanged.emit();
        editor = std::make_unique<KivoCodeEditor>();
        editor->backList()->setEnvironment(&browser);
        editor->contextMenu()->setPopup([this](VazMenu* menu, float, float) {
            shown = IdeTest::menuTitles(menu);
            if (choose.empty())
                return;
            if (VazAction* action = IdeTest::actionTitled(menu, choose))
                action->triggered.emit(action);
        });
        editor->setProject(builds.get(), types.get());
    }
    void TearDown() override
    {
        editor->setProject(nullptr, nullptr);
        editor.reset();
        types.reset();
        builds.reset();
        KivoEditorFile::setTimers({});
        drive->release();
        disk->release();
        db.reset();
        KivoUndoDB::setDataFolder(KString());
    }
    FS::Path path(const std::string& name) { return FS::Path(drive, k(project + "/" + name)); }
    // Opens the file in the editor and as the project's current file, and
    // waits for the build.
    void open(const std::string& name)
    {
        source.current = path(name);
        editor->openFile(path(name));
        builds->openFileChanged();
        ASSERT_TRUE(IdeTest::spinUntil([this] { return !builds->isBuilding() && builds->debugData(); }, 60000));
    }
    std::string rightClickAt(const std::string& marker, int into = 1)
    {
        shown.clear();
        const int at = editor->sourceDocument()->text().indexOf(k(marker)) + into;
        editor->contextMenu()->codeContextMenu(editor->transform()->mapToDisplay(at), 10, 10);
        return shown;
    }

    std::unique_ptr<KivoUndoDB> db;
    std::string project;
    KivoIDEDrive* disk = nullptr;
    KivoProjectDrive* drive = nullptr;
    IdeTest::FixedProjectSource source;
    Browser browser;
    std::unique_ptr<KivoBuildManager> builds;
    std::unique_ptr<KivoTypeManager> types;
    std::unique_ptr<KivoCodeEditor> editor;
    std::string shown;
    std::string choose;
};

} // namespace

// A build's error of the open file gets its bar and F8 stop; opening a file
// without errors shows none; a build that starts clears them until it ends.
TEST_F(CodeEditorProject, BuildErrorsReachTheBarsOfTheOpenFile)
{
    open("App.kivo");
    ASSERT_EQ(editor->errors()->bars().size(), 1u);
    const KivoCodeEditorErrors::Bar& bar = editor->errors()->bars().front();
    EXPECT_EQ(bar.line, 7);
    EXPECT_EQ(bar.column, 4);
    EXPECT_EQ(bar.text.toStdString(), "Unknown type name 'Badge'");
    EXPECT_EQ(editor->errors()->debugData(), builds->debugData());
    editor->errors()->jumpToNextError();
    TextDocument* text = editor->sourceDocument();
    EXPECT_EQ(text->lineOf(text->cursor().position()), 7);

    source.current = path("Card.kivo");
    editor->openFile(path("Card.kivo"));
    EXPECT_TRUE(editor->errors()->fileErrors().empty());
    EXPECT_TRUE(editor->errors()->bars().empty());
    EXPECT_NE(editor->errors()->debugData(), nullptr);
}

// The code menu: a component of the project is an element whose file the
// build agrees on, a native type offers its help, and the Events submenu
// lists the signals of the class the build compiled for the object.
TEST_F(CodeEditorProject, TheCodeMenuFollowsTheTypeManagerAndTheBuild)
{
    // Without the unknown type the build lays the objects out.
    std::string app = IdeTest::readFile(project + "/App.kivo");
    app.erase(app.find("    Badge { }\n"), std::string("    Badge { }\n").size());
    IdeTest::writeFile(project + "/App.kivo", app);
    open("App.kivo");
    ASSERT_TRUE(builds->errors().empty()) << builds->errors().front().toString().toStdString();
    const std::string rectangle = rightClickAt("Rectangle");
    EXPECT_EQ(rectangle.rfind("See help for \"Rectangle\"|Cut(off),Copy(off),Paste(off)|Events[", 0), 0u) << rectangle;
    EXPECT_NE(rectangle.find("|Gesture.tapped"), std::string::npos) << rectangle;
    const std::string card = rightClickAt("Card");
    // "tapped" is the compiled class's own: the type lookup's class of Card
    // is its base, Item.
    EXPECT_EQ(card,
        "Go to element \"Card\"|Cut(off),Copy(off),Paste(off)|Events[preferredFocusDelegate,focusChangedEvent,"
        "tapped|Gesture.tapped,Gesture.longPressed]");
    // The build's class of the object answers even where the type lookup
    // knows nothing: the debug object's head covers the type name.
    const KivoDom::Object object = editor->outline()->objectAt(editor->sourceDocument()->text().indexOf(k("Card")), 1);
    ASSERT_FALSE(object.isNull());
    const std::shared_ptr<Helium::Debug::Data> data = builds->debugData();
    EXPECT_NE(data->objectAtPath(path("App.kivo").path(), uint32_t(object.sourceRange().offset),
                  Helium::Debug::Data::ObjectLookup::TypeName),
        nullptr);

    choose = "Go to element \"Card\"";
    testing::internal::CaptureStderr();
    rightClickAt("Card");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(browser.opened, project + "/Card.kivo");
    EXPECT_EQ(err.find("disagree"), std::string::npos) << err;
}
