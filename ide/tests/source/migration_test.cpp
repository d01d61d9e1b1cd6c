#include "core/fs/path.h"
#include "ide/source/foreach.h"
#include "ide/source/name_remaps.h"
#include "ide/source/svg_colors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

KString k(const char* text)
{
    return KString::fromUtf8(std::string(text));
}

std::string bytesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::map<std::string, std::string> treeOf(const fs::path& root)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).string()] = bytesOf(entry.path());
    }
    return files;
}

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "kivo-migration-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
        m_project = m_path / "Project";
        fs::create_directories(m_project);
        // Backups and the Trash stay inside the test's folder.
        ::setenv("XDG_DATA_HOME", (m_path / "data").c_str(), 1);
    }
    ~TempFolder() { fs::remove_all(m_path); }
    const fs::path& project() const { return m_project; }
    const fs::path& base() const { return m_path; }
    KString projectText() const { return KString::fromUtf8(m_project.string()); }

private:
    fs::path m_path;
    fs::path m_project;
};

std::vector<std::string> relativeList(const std::vector<KString>& paths, const fs::path& root)
{
    std::vector<std::string> result;
    for (const KString& path : paths)
        result.push_back(fs::relative(fs::path(path.toStdString()), root).string());
    return result;
}

} // namespace

TEST(MigrationTable, RowsNamesAndPairs)
{
    const auto& table = KivoMigrations::migrationTable();
    ASSERT_EQ(table.size(), 24u);
    EXPECT_EQ(KivoMigrations::latestBuild(), 9564);
    EXPECT_EQ(table.front().command, "remapgreycolors");
    EXPECT_EQ(table.back().build, 0);
    EXPECT_EQ(table.back().command, "remapsvgcolors");
    int runFirst = 0;
    for (size_t i = 0; i + 1 < table.size(); ++i)
        EXPECT_GT(table[i].build, table[i + 1].build) << i;
    for (const Migration& row : table)
        runFirst += row.runFirst ? 1 : 0;
    EXPECT_EQ(runFirst, 1);

    const auto& names = KivoForeach::commandNames();
    ASSERT_EQ(names.size(), 32u);
    EXPECT_EQ(std::set<KString>(names.begin(), names.end()).size(), 32u);
    // The 24 migration commands are the names after the eight developer ones.
    std::set<KString> migrations(names.begin() + 8, names.end());
    std::set<KString> rows;
    for (const Migration& row : table)
        rows.insert(row.command);
    EXPECT_EQ(migrations, rows);

    EXPECT_EQ(KivoNameRemaps::unscopedEnumPairs().size(), 125u);
    EXPECT_EQ(KivoNameRemaps::unscopedEnumPairs()[13].second, "Text.WrapMode.None");

    ASSERT_EQ(svgColors().size(), 146u);
    EXPECT_EQ(findSvgColor(k("rebeccapurple"))->rgb, 0x663399u);
    EXPECT_EQ(findSvgColor(k("tomato"))->rgb, 0xFF6347u);
    EXPECT_EQ(findSvgColor(k("black")), nullptr);
    EXPECT_EQ(findSvgColor(k("Tomato")), nullptr);
    EXPECT_TRUE(std::is_sorted(svgColors().begin(), svgColors().end(),
        [](const SvgColor& a, const SvgColor& b) { return std::string(a.name) < b.name; }));
}

TEST(MigrationWalk, ListsSortedFilesAndLeavesOutProjectFiles)
{
    TempFolder folder;
    const fs::path& p = folder.project();
    for (const char* name : {"b.kivo", "B.kivo", "a.states.kivo", "project.kivo", "project.style.kivo", ".hidden.kivo",
             "notes.txt", "pages/Home.kivo", "pages/Home.states.kivo", ".git/X.kivo"})
        writeFile(p / name, "Item { }\n");

    KivoForeach flat(folder.projectText(), false);
    EXPECT_EQ(relativeList(flat.allFiles(), p), (std::vector<std::string>{"B.kivo", "a.states.kivo", "b.kivo"}));
    EXPECT_EQ(relativeList(flat.stateFiles(), p), (std::vector<std::string>{"a.states.kivo"}));
    EXPECT_EQ(relativeList(flat.componentFiles(), p), (std::vector<std::string>{"B.kivo", "b.kivo"}));

    KivoForeach deep(folder.projectText(), true);
    EXPECT_EQ(relativeList(deep.allFiles(), p),
        (std::vector<std::string>{"B.kivo", "a.states.kivo", "b.kivo", "pages/Home.kivo", "pages/Home.states.kivo"}));

    KivoForeach missing(folder.projectText() + k("/none"), true);
    EXPECT_TRUE(missing.allFiles().empty());
    EXPECT_TRUE(missing.runCommand(k("remapscrollarea")).ok());
}

TEST(MigrationDriver, MigrateRunsNewerRowsInOrder)
{
    TempFolder folder;
    writeFile(folder.project() / "pages/Home.kivo", "Model.User { }\n");
    const FS::Path project(nullptr, folder.projectText());

    KivoForeach::Result result = KivoMigrations::migrate(project, 7000);
    EXPECT_EQ(result.commands,
        (std::vector<KString>{k("remapmultilinestrings"), k("remapgreycolors"), k("remapgridcompat"),
            k("remapmodeluser"), k("remapstatemachinepositions")}));
    // The page in a subfolder is migrated with the rest.
    EXPECT_EQ(bytesOf(folder.project() / "pages/Home.kivo"), "Model.Data { }\n");
    ASSERT_EQ(result.written.size(), 1u);
    EXPECT_FALSE(result.backupFolder.isEmpty());
    EXPECT_EQ(bytesOf(fs::path(result.backupFolder.toStdString()) / "pages/Home.kivo"), "Model.User { }\n");
    EXPECT_TRUE(result.ok());

    EXPECT_TRUE(KivoMigrations::migrate(project, 9564).commands.empty());
    EXPECT_FALSE(KivoMigrations::needsMigration(project, 9564));
    EXPECT_FALSE(KivoMigrations::needsMigration(project, 100000));

    // Build 0 runs every row but the build-0 one.
    KivoForeach::Result all = KivoMigrations::migrate(project, 0);
    EXPECT_EQ(all.commands.size(), 23u);
    EXPECT_EQ(std::count(all.commands.begin(), all.commands.end(), k("remapsvgcolors")), 0);
    EXPECT_EQ(all.commands.front(), "remapmultilinestrings");
}

TEST(MigrationDriver, NeedsMigrationAsksTheChecks)
{
    TempFolder folder;
    writeFile(folder.project() / "sub/Page.kivo", "Item { Model.User { } }\n");
    const FS::Path project(nullptr, folder.projectText());
    KivoForeach runner(folder.projectText(), true);
    EXPECT_TRUE(runner.canRunCommand(k("remapmodeluser")));
    EXPECT_FALSE(runner.canRunCommand(k("remapscrollarea")));
    EXPECT_FALSE(runner.canRunCommand(k("RemapModelUser")));
    EXPECT_TRUE(runner.canRunCommand(k("compile")));
    EXPECT_TRUE(KivoMigrations::needsMigration(project, 7560));
    EXPECT_FALSE(KivoMigrations::needsMigration(project, 7561));
    EXPECT_TRUE(KivoMigrations::needsMigration(project, 7067));
    EXPECT_TRUE(KivoMigrations::runMigration(project, k("remapmodeluser")).ok());
    EXPECT_FALSE(runner.canRunCommand(k("remapmodeluser")));
    EXPECT_FALSE(KivoMigrations::needsMigration(project, 7560));
}

// Every case of fixtures/migrations: the check is true before the run and
// false after it, and the run gives after/.
TEST(MigrationFixtures, CheckRunAndCheckAgain)
{
    const fs::path root = fs::path(KIVO_FIXTURES_DIR) / "migrations";
    int cases = 0;
    for (const auto& entry : fs::directory_iterator(root)) {
        const std::string command = entry.path().filename().string();
        SCOPED_TRACE(command);
        TempFolder folder;
        fs::remove_all(folder.project());
        fs::copy(entry.path() / "before", folder.project(), fs::copy_options::recursive);
        KivoForeach runner(folder.projectText(), true);
        EXPECT_TRUE(runner.canRunCommand(k(command.c_str())));
        const KivoForeach::Result result = runner.runCommand(k(command.c_str()));
        EXPECT_TRUE(result.ok());
        EXPECT_EQ(treeOf(folder.project()), treeOf(entry.path() / "after"));
        // The grid check finds the grids it migrated before; a machine whose
        // root state is an expression is found but left as it is; the
        // developer commands always answer true.
        KivoForeach again(folder.projectText(), true);
        const auto& names = KivoForeach::commandNames();
        const bool developer = std::find(names.begin(), names.begin() + 8, k(command.c_str())) != names.begin() + 8;
        EXPECT_EQ(again.canRunCommand(k(command.c_str())),
            developer || command == "remapgridcompat" || command == "remaplegacystatemachines");
        ++cases;
    }
    EXPECT_GT(cases, 0);
}

TEST(NameRemaps, WholeNamesContextsAndChains)
{
    using Pairs = KivoForeach::RenamePairs;
    struct Case {
        const char* path;
        Pairs pairs;
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        // Chained pairs see the text the pairs before them left.
        {"A.kivo", {{k("A.B"), k("A.C")}, {k("A.C"), k("A.D")}}, "Item { x: A.B }\n", "Item { x: A.D }\n"},
        // A prefix of a longer chain is a dotted name too.
        {"A.kivo", {{k("GradientRectangle.Orientation"), k("Gradient.Linear.Orientation")}},
            "Item { o: GradientRectangle.Orientation.Vertical }\n",
            "Item { o: Gradient.Linear.Orientation.Vertical }\n"},
        // A chain on something that is not a plain name stays.
        {"A.kivo", {{k("Text.NoWrap"), k("Text.WrapMode.None")}}, "Item { w: f().Text.NoWrap; v: Text.NoWrap }\n",
            "Item { w: f().Text.NoWrap; v: Text.WrapMode.None }\n"},
        // Contextual values change in the file, not inside conditions.
        {"A.states.kivo", {{k(".Grey"), k(".Gray")}},
            "System.Vador.Machine {\n    State { id: 1; color: .Grey\n        transitions: [ System.Vador.Transition "
            "{ to: 2; condition: \"x == .Grey\" } ] }\n}\n",
            "System.Vador.Machine {\n    State { id: 1; color: .Gray\n        transitions: [ System.Vador.Transition "
            "{ to: 2; condition: \"x == .Grey\" } ] }\n}\n"},
        // "$" belongs to identifiers.
        {"A.kivo", {{k("DropShadow"), k("Effect.DropShadow")}}, "Item { x: $DropShadow; y: DropShadow }\n",
            "Item { x: $DropShadow; y: Effect.DropShadow }\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        EXPECT_EQ(KivoForeach::remapText(k(c.path), k(c.before), c.pairs), k(c.after));
    }
}

TEST(NameRemaps, SyntaxErrorsAndDeepNestingKeepTheRest)
{
    const KivoForeach::RenamePairs pairs = {{k("ScrollArea"), k("ScrollView")}};
    // Only what the tree holds changes; the broken text after it stays.
    const KString broken = k("Item {\n    ScrollArea { }\n    width: (((\n}\n");
    const KString remapped = KivoForeach::remapText(k("A.kivo"), broken, pairs);
    EXPECT_TRUE(remapped.endsWith(k("    width: (((\n}\n")));

    std::string deep = "Item { x: ";
    deep += std::string(10000, '(') + "ScrollArea" + std::string(10000, ')') + " }\n";
    const KString text = KString::fromUtf8(deep);
    const KString result = KivoForeach::remapText(k("A.kivo"), text, pairs);
    EXPECT_GE(result.length(), text.length());
}

TEST(MigrationRuns, FailuresAreReportedAndNothingIsHalfWritten)
{
    TempFolder folder;
    writeFile(folder.project() / "Good.kivo", "ScrollArea { }\n");
    writeFile(folder.project() / "Latin.kivo", std::string("ScrollArea { t: \"\xE9\" }\n"));
    KivoForeach runner(folder.projectText(), true);
    const KivoForeach::Result result = runner.runCommand(k("remapscrollarea"));
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].line, "Latin.kivo: not UTF-8 text, left as it is");
    EXPECT_EQ(bytesOf(folder.project() / "Latin.kivo"), std::string("ScrollArea { t: \"\xE9\" }\n"));
    EXPECT_EQ(bytesOf(folder.project() / "Good.kivo"), "ScrollView { }\n");

    // A backup that cannot be made writes nothing.
    writeFile(folder.project() / "Good.kivo", "ScrollArea { }\n");
    writeFile(folder.base() / "blocked", "a file where the backup folder would go");
    KivoForeach blocked(folder.projectText(), true);
    blocked.setBackupRoot(KString::fromUtf8((folder.base() / "blocked" / "backups").string()));
    const KivoForeach::Result refused = blocked.runCommand(k("remapscrollarea"));
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(refused.written.empty());
    EXPECT_EQ(bytesOf(folder.project() / "Good.kivo"), "ScrollArea { }\n");
}

TEST(MigrationRuns, ApplyEditsFromTheLast)
{
    const KString text = k("abcdef");
    EXPECT_EQ(KivoForeach::applyEdits(text, {{1, 1, k("XY")}, {4, 2, k("")}, {0, 0, k(">")}}), k(">aXYcd"));
    // An edit outside the text is left out.
    EXPECT_EQ(KivoForeach::applyEdits(text, {{7, 1, k("Z")}}), text);
}

// Cases the fixture table cannot hold, because the check stays true after
// the run or the project does not compile: each runs one command over a
// small project, which must end as given (an empty "after" leaves the file
// as it was), with the check answering as given afterwards.
TEST(StateMigrations, SkippedAndReservedCases)
{
    struct File {
        const char* path;
        const char* before;
        const char* after;
    };
    struct Case {
        const char* command;
        std::vector<File> files;
        bool checkAfter;
    };
    const Case cases[] = {
        // "_Main" without a design object, or without a component file (or
        // one without a root object), leaves both files as they are.
        {"remapstatedesignfiles",
            {{"A.states.kivo", "element _Main {\n}\n", nullptr}, {"A.kivo", "Item {\n}\n", nullptr},
                {"B.states.kivo", "element _Main {\n    Rectangle { }\n}\n", nullptr},
                {"C.states.kivo", "element _Main {\n    Rectangle { }\n}\n", nullptr},
                {"C.kivo", "// none\n", nullptr}},
            true},
        // A design object's id goes to a root without one.
        {"remapstatedesignfiles",
            {{"A.states.kivo", "element _Main {\n    Rectangle as box {\n        radius: 2\n    }\n}\n", ""},
                {"A.kivo", "Item {\n    width: 1\n}\n", "Rectangle as box {\n    radius: 2\n    width: 1\n}\n"}},
            false},
        // Exactly the prefix becomes "State"; a name that only looks like it
        // stays, and so does the text of a string.
        {"remapreservedstatenames",
            {{"A.kivo", "Item {\n    x@_stateId_: 1\n    y@_stateIdle: \"_stateId_2\"\n    z@_stateId_7x: 2\n}\n",
                "Item {\n    x@State: 1\n    y@_stateIdle: \"_stateId_2\"\n    z@State7x: 2\n}\n"}},
            false},
        // A root state given by an expression is reported but not changed.
        {"remaplegacystatemachines", {{"A.states.kivo", "System.Vador.Machine {\n    rootState: s\n}\n", nullptr}},
            true},
        // A file whose root object is no machine is left out.
        {"remaplegacystatemachines",
            {{"A.states.kivo", "Item {\n    rootState: System.Vador.State { System.Vador.State { } }\n}\n", nullptr}},
            false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        TempFolder folder;
        for (const File& file : c.files)
            writeFile(folder.project() / file.path, file.before);
        KivoForeach runner(folder.projectText(), true);
        const KivoForeach::Result result = runner.runCommand(k(c.command));
        EXPECT_TRUE(result.ok());
        for (const File& file : c.files)
            EXPECT_EQ(bytesOf(folder.project() / file.path), file.after ? file.after : file.before) << file.path;
        KivoForeach again(folder.projectText(), true);
        EXPECT_EQ(again.canRunCommand(k(c.command)), c.checkAfter);
    }
}

// The errors of a file that several failing tests compile are printed once,
// by the first of them.
TEST(DeveloperCommands, SharedErrorsArePrintedOnce)
{
    TempFolder folder;
    writeFile(folder.project() / "A.kivo", "Item {\n    Widget { }\n}\n");
    writeFile(folder.project() / "B.kivo", "Item {\n    Widget { }\n}\n");
    writeFile(folder.project() / "Widget.kivo", "Item {\n    colour: 1\n}\n");
    KivoForeach runner(folder.projectText(), true);
    testing::internal::CaptureStdout();
    const KivoForeach::Result result = runner.runCommand(k("compileuser"));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result.failedTests, 3);
    EXPECT_FALSE(result.ok());
    const std::string widget = (folder.project() / "Widget.kivo").string() + ":2:5:";
    size_t count = 0;
    for (size_t at = out.find(widget); at != std::string::npos; at = out.find(widget, at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << out;
    EXPECT_NE(out.find("\n\n0 ok, 3 failed\n"), std::string::npos) << out;
}
