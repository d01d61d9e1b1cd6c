// The build manager over fixture projects copied to a scratch folder: what
// it builds, when it builds again, and what it leaves alone.

#include "compiler/common/error.h"
#include "core/eventloop/event_loop.h"
#include "core/tests/support/font_files.h"
#include "core/text/platform/text_font_path.h"
#include "ide/project/drives/ide_drive.h"
#include "ide/project/editing/build_compiler.h"
#include "ide/project/editing/build_manager.h"
#include "ide/project/editing/editor_file.h"
#include "ide/project/editing/project_source.h"
#include "ide/project/editing/text_undo_stack.h"
#include "ide/project/editing/undo_db.h"
#include "ide/shell/kivo_ide.h"
#include "runtime/registry/builtin_component_types.h"
#include "support/fixed_project_source.h"
#include "support/ide_test_support.h"
#include "support/project_test_setup.h"
#include "vm/debug/debug_data.h"
#include "vm/object/component_type_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

using IdeTest::k;
using IdeTest::s;

namespace {

// A gate the build compiler's worker waits at until the test opens it.
struct Gate {
    std::atomic<bool> closed{false};
    std::atomic<int> waiting{0};
    void wait()
    {
        if (!closed.load())
            return;
        ++waiting;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (closed.load() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --waiting;
    }
};

class BuildManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = IdeTest::setUpProjectTest("build_manager_");
        KivoUndoDB::setDataFolder(k(folder + "/data"));
        db = std::make_unique<KivoUndoDB>();
        // Saves happen only when a test flushes.
        KivoEditorFile::setTimers({[](unsigned, std::function<void()>) { return uint64_t(1); }, [](uint64_t) {}});
        KivoIDE::debugFlags = 0;
    }
    void TearDown() override
    {
        files.clear();
        manager.reset();
        KivoEditorFile::setTimers({});
        if (drive)
            drive->release();
        if (disk)
            disk->release();
        db.reset();
        KivoUndoDB::setDataFolder(KString());
        KivoIDE::debugFlags = 0;
    }
    // Copies fixtures/build/<name> and makes it the current project.
    void useFixture(const std::string& name)
    {
        project = folder + "/" + name;
        std::filesystem::copy(
            std::string(KIVO_FIXTURES_DIR "/build/") + name, project, std::filesystem::copy_options::recursive);
        disk = new KivoIDEDrive();
        drive = new KivoProjectDrive(k(name), FS::Path(disk, k(project)),
            KivoProjectDrive::CoreModule | KivoProjectDrive::AppleModule | KivoProjectDrive::MaterialModule);
        source.root = FS::Path(drive, k(project));
        for (const auto& entry : std::filesystem::directory_iterator(project)) {
            const std::string file = entry.path().filename().string();
            if (file.size() > 5 && file.substr(file.size() - 5) == ".kivo" && file != "project.style.kivo")
                source.files.push_back(path(file));
        }
        std::sort(source.files.begin(), source.files.end(),
            [](const FS::Path& a, const FS::Path& b) { return s(a.path()) < s(b.path()); });
    }
    FS::Path path(const std::string& name) { return FS::Path(drive, k(project + "/" + name)); }
    void start()
    {
        manager = std::make_unique<KivoBuildManager>(nullptr, &source);
        manager->setRootPropertyHook([this](const KString& name, bool value) { root[s(name)] = value; });
        manager->builder().finished.connect(
            [this](const KString&, const std::vector<Helium::Error>&, const std::shared_ptr<Helium::Debug::Data>&,
                unsigned, const Helium::CompileInputs&) { ++results; });
        manager->builder().setStageHook([this](KivoBuildCompiler::Stage stage) {
            if (stage == KivoBuildCompiler::Stage::Started)
                ++started;
            gate.wait();
            if (stage == KivoBuildCompiler::Stage::Compiled && onCompiled)
                onCompiled();
        });
        manager->buildChanged.connect([this] { ++buildChanged; });
        manager->buildChangedUi.connect([this] { ++buildChangedUi; });
        manager->mainFileChanged.connect([this] { ++mainFileChanged; });
        manager->colorsChanged.connect([this] { ++colorsChanged; });
    }
    void open(const std::string& file)
    {
        source.current = file.empty() ? FS::Path() : path(file);
        manager->openFileChanged();
    }
    // Waits for the build in flight to deliver.
    bool built(int timeoutMs = 60000)
    {
        return IdeTest::spinUntil([this] { return !manager->isBuilding() && manager->debugData(); }, timeoutMs);
    }
    // Lets the watcher thread see everything written so far, then lets its
    // deliveries and any build they start run.
    void settle()
    {
        disk->watcher()->runOnThread([](KivoFileWatcher*) {});
        IdeTest::spinFor(1500);
        EXPECT_TRUE(built());
    }
    KivoEditorFile& edit(const std::string& file)
    {
        files.push_back(std::make_unique<KivoEditorFile>());
        files.back()->open(path(file));
        return *files.back();
    }
    static void type(KivoEditorFile& file, int at, const std::string& text)
    {
        file.document()->replace(at, at, k(text));
    }
    std::string compiledText(const std::string& file)
    {
        const auto data = manager->debugData();
        const KString full = path(file).path();
        return data ? s(data->sourceText(data->sourceFileId(full)).toUtf8()) : std::string();
    }
    std::vector<std::string> errorLines()
    {
        std::vector<std::string> lines;
        for (const Helium::Error& error : manager->errors())
            lines.push_back(s(error.toString().toUtf8()));
        return lines;
    }

    std::string folder, project;
    std::unique_ptr<KivoUndoDB> db;
    KivoIDEDrive* disk = nullptr;
    KivoProjectDrive* drive = nullptr;
    IdeTest::FixedProjectSource source;
    std::unique_ptr<KivoBuildManager> manager;
    std::vector<std::unique_ptr<KivoEditorFile>> files;
    std::map<std::string, bool> root;
    Gate gate;
    std::function<void()> onCompiled;
    std::atomic<int> started{0};
    int results = 0, buildChanged = 0, buildChangedUi = 0, mainFileChanged = 0, colorsChanged = 0;
};

} // namespace

// The record's main file builds; without one the open component file does;
// with neither, builds stop and the root says there is no valid build.
TEST_F(BuildManager, BuildsTheRecordsMainFileElseTheOpenFileElseNothing)
{
    useFixture("cards");
    start();
    open("Card.kivo");
    EXPECT_EQ(manager->mainFile(), path("App.kivo"));
    ASSERT_TRUE(built());
    EXPECT_TRUE(manager->isValidBuild());
    EXPECT_EQ(s(manager->mainComponentName()), "App");
    EXPECT_TRUE(root["validBuild"]);
    EXPECT_FALSE(root["warnings"]);
    // The style file's colours are the project's, with the platform tint.
    ASSERT_EQ(manager->projectColors().size(), 2u);
    EXPECT_EQ(s(manager->projectColors()[0].name.toUtf8()), "Brand.Ink");
    EXPECT_EQ(s(manager->projectColors()[1].name.toUtf8()), "Apple.Tint");

    IdeTest::writeFile(project + "/project.kivometa", "Project {\n}\n");
    IdeTest::spinUntil([&] { return manager->mainFile() == path("Card.kivo"); }, 20000);
    EXPECT_EQ(manager->mainFile(), path("Card.kivo"));
    ASSERT_TRUE(built());
    EXPECT_EQ(s(manager->mainComponentName()), "Card");

    mainFileChanged = 0;
    open("");
    EXPECT_TRUE(manager->mainFile().isNull());
    EXPECT_EQ(mainFileChanged, 1);
    EXPECT_FALSE(manager->isBuilding());
    EXPECT_FALSE(manager->isValidBuild());
    EXPECT_FALSE(root["validBuild"]);
    EXPECT_FALSE(root["warnings"]);
    EXPECT_TRUE(manager->watchedFiles().empty());
}

// A main file outside the project folder is refused; the open file builds.
TEST_F(BuildManager, RefusesAMainFileOutsideTheProject)
{
    useFixture("cards");
    IdeTest::writeFile(folder + "/x/App.kivo", "Item { }\n");
    IdeTest::writeFile(project + "/project.kivometa", "Project {\n    main: \"../x/App.kivo\"\n}\n");
    start();
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    open("Card.kivo");
    const std::string said = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("\"../x/App.kivo\" lies outside the project"), std::string::npos) << said;
    EXPECT_EQ(manager->mainFile(), path("Card.kivo"));
    ASSERT_TRUE(built());
}

// Each keystroke cancels the build before it: only the last one delivers,
// and it compiled the last text.
TEST_F(BuildManager, EachKeystrokeCancelsTheBuildBeforeIt)
{
    useFixture("cards");
    start();
    open("App.kivo");
    ASSERT_TRUE(built());
    const int before = results;
    KivoEditorFile& app = edit("App.kivo");
    gate.closed = true;
    const std::string typed = "    Card { }\n";
    for (size_t i = 0; i < typed.size(); ++i)
        type(app, int(7 + i), typed.substr(i, 1));
    gate.closed = false;
    ASSERT_TRUE(built());
    IdeTest::spinFor(300);
    EXPECT_EQ(results, before + 1);
    EXPECT_EQ(compiledText("App.kivo"), "Item {\n    Card { }\n    Card { }\n}\n");
    EXPECT_TRUE(manager->isValidBuild());
}

// While a build runs longer than 200 ms the UI signal ticks; the result then
// gives one buildChanged and one more tick.
TEST_F(BuildManager, ALongBuildTicksTheUiSignal)
{
    useFixture("cards");
    start();
    open("App.kivo");
    ASSERT_TRUE(built());
    gate.closed = true;
    buildChanged = buildChangedUi = 0;
    manager->build();
    EXPECT_EQ(buildChanged, 1); // cleared
    IdeTest::spinUntil([&] { return buildChangedUi >= 3; }, 30000);
    EXPECT_GE(buildChangedUi, 3);
    EXPECT_TRUE(manager->isBuilding());
    int ticksAtResult = -1;
    manager->buildChanged.connect([&] {
        if (manager->debugData())
            ticksAtResult = buildChangedUi;
    });
    gate.closed = false;
    ASSERT_TRUE(built());
    EXPECT_EQ(buildChanged, 2);
    EXPECT_EQ(buildChangedUi, ticksAtResult + 1);
    IdeTest::spinFor(500);
    EXPECT_EQ(buildChangedUi, ticksAtResult + 1);
}

// Back to what the last build read, nothing is built: an edit undone while
// its build runs brings the last result back, and a touch or the editor's
// own save asks the same questions with the same answers.
TEST_F(BuildManager, EqualAnswersBuildNothing)
{
    useFixture("cards");
    start();
    open("App.kivo");
    ASSERT_TRUE(built());
    const auto first = manager->debugData();
    const int before = results;
    const int startedBefore = started;

    KivoEditorFile& app = edit("App.kivo");
    gate.closed = true;
    type(app, 7, "x");
    EXPECT_TRUE(manager->isBuilding());
    app.undoStack()->undo();
    EXPECT_FALSE(manager->isBuilding());
    EXPECT_EQ(manager->debugData(), first);
    gate.closed = false;
    IdeTest::spinFor(500);
    EXPECT_EQ(results, before);
    EXPECT_EQ(manager->debugData(), first);

    // A touch, and the editor's own write of the compiled text.
    std::filesystem::last_write_time(project + "/Card.kivo", std::filesystem::file_time_type::clock::now());
    app.flush();
    settle();
    EXPECT_EQ(results, before);
    EXPECT_LE(started - startedBefore, 1); // the cancelled one, at most
}

// The style file's colours are read again on every change; the build reads
// the style too (its colours compile to constants), so it builds again.
TEST_F(BuildManager, StyleEditsReplaceTheColours)
{
    useFixture("cards");
    start();
    open("App.kivo");
    ASSERT_TRUE(built());
    colorsChanged = 0;
    KivoEditorFile& style = edit("project.style.kivo");
    style.setText(k("System.Vude.Color { name: \"Brand.Ink\"; color: #654321 }\n"
                    "System.Vude.Color { name: \"Brand.Glow\"; color: #ff8800; dynamic: true }\n"));
    EXPECT_GE(colorsChanged, 1);
    ASSERT_EQ(manager->projectColors().size(), 3u);
    EXPECT_EQ(s(manager->projectColors()[1].name.toUtf8()), "Brand.Glow");
    ASSERT_TRUE(built());
    EXPECT_NE(compiledText("project.style.kivo").find("#654321"), std::string::npos);
}

// "Show Project IR" builds again; the newer result's name replaces the older.
TEST_F(BuildManager, DebugSwitchesBuildAgainUnderTheNextName)
{
    useFixture("cards");
    start();
    open("App.kivo");
    ASSERT_TRUE(built());
    const KString firstName = manager->debugData()->name();
    ASSERT_EQ(s(firstName).rfind("build:", 0), 0u);
    const int number = std::stoi(s(firstName).substr(6));
    KivoIDE::setDebugFlag(KivoIDE::ShowProjectIR, true);
    EXPECT_TRUE(manager->isBuilding());
    EXPECT_NE(KivoBuildCompiler::compileOptions(0) & 2u, 0u);
    ASSERT_TRUE(built());
    EXPECT_EQ(s(manager->debugData()->name()), "build:" + std::to_string(number + 1));
    EXPECT_EQ(manager->debugDataNamed(firstName), nullptr);
    EXPECT_EQ(manager->debugDataNamed(manager->debugData()->name()), manager->debugData());
}

// A component file the build looked for and did not find is watched: making
// it builds again and the unknown type is gone.
TEST_F(BuildManager, CreatingAMissingFileBuildsAgain)
{
    useFixture("missing_type");
    start();
    open("App.kivo");
    ASSERT_TRUE(built());
    ASSERT_FALSE(manager->errors().empty());
    EXPECT_NE(errorLines().front().find("Unknown type"), std::string::npos) << errorLines().front();
    EXPECT_FALSE(root["validBuild"]);
    EXPECT_TRUE(root["warnings"]);
    IdeTest::writeFile(project + "/Badge.kivo", "Item {\n    width: 10\n}\n");
    IdeTest::spinUntil([&] { return manager->isValidBuild(); }, 30000);
    EXPECT_TRUE(manager->isValidBuild());
    EXPECT_TRUE(root["validBuild"]);
}

// A file written after the build read it and before its watches existed is
// caught by asking the build's questions once more: the final errors are
// those of the final text.
TEST_F(BuildManager, AFileChangedDuringTheBuildBuildsAgain)
{
    useFixture("cards");
    start();
    bool written = false;
    onCompiled = [&] {
        if (!written) {
            written = true;
            IdeTest::writeFile(project + "/Card.kivo", "Item {\n    width: \n}\n");
        }
    };
    open("App.kivo");
    IdeTest::spinUntil([&] { return results >= 2 && !manager->isBuilding(); }, 60000);
    EXPECT_EQ(results, 2);
    EXPECT_EQ(compiledText("Card.kivo"), "Item {\n    width: \n}\n");
    const std::vector<std::string> lines = errorLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), project + "/Card.kivo:2:11:Syntax error; expression expected"),
        lines.end());
}

// The errors are the compiler's, in its order and text form.
TEST_F(BuildManager, ErrorsAreTheCompilersList)
{
    useFixture("broken");
    start();
    open("App.kivo");
    ASSERT_TRUE(built());
    std::vector<std::string> expected;
    std::istringstream list(IdeTest::readFile(KIVO_FIXTURES_DIR "/build/broken.errors"));
    for (std::string line; std::getline(list, line);)
        expected.push_back(project + "/" + line);
    EXPECT_EQ(errorLines(), expected);
    EXPECT_FALSE(manager->isValidBuild());
    EXPECT_TRUE(manager->mainComponentName().isEmpty());
}

// The project's "fonts" folder is the build manager's font list: its fonts
// by name, a font added later once the folder's watch reports it; no
// project, no list.
TEST_F(BuildManager, TheProjectFontsAreTheFontsFolders)
{
    useFixture("cards");
    std::filesystem::create_directories(project + "/fonts");
    const std::string roboto =
        KivoTest::readBytes("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf");
    ASSERT_FALSE(roboto.empty());
    KivoTest::writeBytes(project + "/fonts/brand.ttf",
        KivoTest::renamedFont(roboto, "Brand", "Regular", "Brand Regular", "Brand-Regular"));
    start();
    int projectChanged = 0;
    manager->projectChanged.connect([&] { ++projectChanged; });
    open("App.kivo");
    EXPECT_EQ(projectChanged, 1);
    std::shared_ptr<TextGlyphCache::FontPath> fonts = manager->projectFonts();
    ASSERT_TRUE(fonts);
    EXPECT_EQ(fonts->fontNames(), std::vector<KString>{k("Brand")});

    int changed = 0;
    fonts->changed.connect([&] { ++changed; });
    KivoTest::writeBytes(
        project + "/fonts/logo.ttf", KivoTest::renamedFont(roboto, "Logo", "Regular", "Logo Regular", "Logo-Regular"));
    EXPECT_TRUE(IdeTest::spinUntil([&] { return changed > 0; }, 20000));
    std::vector<KString> names = fonts->fontNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<KString>{k("Brand"), k("Logo")}));

    source.root = FS::Path();
    open("");
    EXPECT_FALSE(manager->projectFonts());
}
