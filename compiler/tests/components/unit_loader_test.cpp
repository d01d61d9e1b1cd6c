#include "compiler/cache/compile_inputs.h"
#include "compiler/cache/compiler_cache.h"
#include "compiler/components/compiler.h"
#include "compiler/components/source_unit.h"
#include "compiler/components/type_reference.h"
#include "compiler/components/unit_loader.h"
#include "compiler/states/state_machine_compiler.h"
#include "compiler/tests/support/debug_data_compare.h"
#include "compiler/tests/support/project_compile.h"
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "vm/debug/debug_data.h"
#include "vm/object/component_type.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/kivo_module.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

using Helium::Compiler;
using Helium::SourceUnit;
using Helium::UnitLoader;

namespace {

std::string text(const KString& s)
{
    return s.toUtf8().toStdString();
}

// A project on a memory drive: file paths under "p/" to their text.
class Project {
public:
    explicit Project(const std::map<std::string, std::string>& files)
    {
        PackFile pack;
        for (const auto& [path, source] : files)
            pack.appendData(KString::fromUtf8(path), KString::fromCString(source.c_str()).toUtf8(), 0);
        drive = new MemoryDrive(pack.image());
    }
    ~Project() { drive->release(); }
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;

    MemoryDrive* drive;
};

// The path of the unit a file's first root type resolved to, or "".
std::string firstRootTarget(Compiler& compiler, const UnitLoader& loader, const SourceUnit* unit, const char* name)
{
    std::string found;
    unit->typeReferences.forEach([&](const KString& key, Helium::TypeReference* reference) {
        if (key == KString(name) && compiler.typeRecord(reference).kind == 4)
            found = text(static_cast<const SourceUnit*>(compiler.typeRecord(reference).target)->path);
    });
    (void)loader;
    return found;
}

} // namespace

TEST(UnitLoader, SearchesTheUnitsOwnNameFirst)
{
    struct Case {
        std::vector<std::string> icons;
        const char* expected;
    };
    const Case cases[] = {
        {{"p/Shapes.Button.Icon.kivo", "p/Shapes.Icon.kivo", "p/Icon.kivo"}, "p/Shapes.Button.Icon.kivo"},
        {{"p/Shapes.Icon.kivo", "p/Icon.kivo"}, "p/Shapes.Icon.kivo"},
        {{"p/Icon.kivo"}, "p/Icon.kivo"},
        {{"p/other/Icon.kivo"}, ""},
    };
    // The same search in folders named in ASCII, in 8-bit text and in UTF-16.
    for (const std::string folder : {"", "Ça/", "Ωmega/"}) {
        auto in = [&](const std::string& path) { return "p/" + folder + path.substr(2); };
        for (const Case& c : cases) {
            std::map<std::string, std::string> files = {{in("p/Shapes.Button.kivo"), "Item { Icon { } }\n"}};
            for (const std::string& icon : c.icons)
                files[in(icon)] = "Item { }\n";
            Project project(files);
            Compiler compiler;
            UnitLoader loader(compiler);
            SourceUnit* main =
                loader.loadProject(FS::Path(project.drive, KString::fromUtf8(in("p/Shapes.Button.kivo"))));
            ASSERT_NE(main, nullptr);
            EXPECT_EQ(firstRootTarget(compiler, loader, main, "Icon"), *c.expected ? in(c.expected) : "")
                << folder << c.icons.size();
            EXPECT_EQ(loader.units().size(), *c.expected ? 2u : 1u) << folder;
        }
    }
}

TEST(UnitLoader, NamespaceFoldersThisAndProject)
{
    Project project({
        {"p/Main.kivo", "Item { Widgets.Slider { } Project.Card { } $This { } }\n"},
        {"p/Widgets/Slider.kivo", "Item { }\n"},
        {"p/Card.kivo", "Item { }\n"},
        {"p/Main.Card.kivo", "Item { }\n"},
    });
    Compiler compiler;
    compiler.setOption(Compiler::EnumFromInteger, true);
    UnitLoader loader(compiler);
    SourceUnit* main = loader.loadProject(FS::Path(project.drive, KString("p/Main.kivo")));
    ASSERT_NE(main, nullptr);
    ASSERT_NE(loader.unitForPath(KString("p/Widgets/Slider.kivo")), nullptr);
    ASSERT_NE(loader.unitForPath(KString("p/Card.kivo")), nullptr);
    // Project.Card skips the unit's own name, so Main.Card.kivo is never loaded.
    EXPECT_EQ(loader.unitForPath(KString("p/Main.Card.kivo")), nullptr);
    EXPECT_EQ(firstRootTarget(compiler, loader, main, "$This"), "p/Main.kivo");
    EXPECT_EQ(text(compiler.unitRecord(loader.unitForPath(KString("p/Widgets/Slider.kivo"))).name), "Widgets.Slider");
    EXPECT_EQ(text(loader.projectStyle().colors.at(0).name), "Apple.Tint");
}

TEST(UnitLoader, WithoutTheFolderTheDottedNameIsAFile)
{
    Project project({
        {"p/Main.kivo", "Item { Widgets.Slider { } }\n"},
        {"p/Widgets.Slider.kivo", "Item { }\n"},
    });
    Compiler compiler;
    UnitLoader loader(compiler);
    ASSERT_NE(loader.loadProject(FS::Path(project.drive, KString("p/Main.kivo"))), nullptr);
    EXPECT_NE(loader.unitForPath(KString("p/Widgets.Slider.kivo")), nullptr);
}

TEST(UnitLoader, BrokenUnitsAreReportedOncePerUse)
{
    Project project({
        {"p/Main.kivo", "Item { Middle { } Middle { } }\n"},
        {"p/Middle.kivo", "Item { Broken { } }\n"},
        {"p/Broken.kivo", "Item { width: }\n"},
        {"p/Clean.kivo", "Item { }\n"},
    });
    Compiler compiler;
    UnitLoader loader(compiler);
    SourceUnit* main = loader.loadProject(FS::Path(project.drive, KString("p/Main.kivo")));
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(loader.units().size(), 3u);
    for (const char* path : {"p/Main.kivo", "p/Middle.kivo"}) {
        const Helium::ErrorList& errors = compiler.unitRecord(loader.unitForPath(KString(path))).errors;
        ASSERT_EQ(errors.size(), 1u) << path;
        EXPECT_EQ(text(errors[0].message()), "Element contains errors");
        EXPECT_EQ(errors[0].severity(), 3);
    }
    EXPECT_FALSE(compiler.unitRecord(loader.unitForPath(KString("p/Broken.kivo"))).errors.empty());
}

// A broken component named only as a type (a property's, a parameter's, a
// script name) is reported where it is named, as one used as an element is.
TEST(UnitLoader, ABrokenUnitNamedOnlyAsATypeIsReportedWhereItIsNamed)
{
    struct Case {
        const char* main;
        int line;
        int column;
    };
    const Case cases[] = {
        {"Item {\n    property Broken p\n}\n", 2, 14},
        {"Item {\n    function take(Broken b) { }\n}\n", 2, 19},
        {"Item {\n    function make() { return Broken }\n}\n", 2, 30},
    };
    for (const Case& c : cases) {
        Project project({
            {"p/Main.kivo", c.main},
            {"p/Broken.kivo", "Item { width: }\n"},
        });
        Compiler compiler;
        UnitLoader loader(compiler);
        SourceUnit* main = loader.loadProject(FS::Path(project.drive, KString("p/Main.kivo")));
        ASSERT_NE(main, nullptr) << c.main;
        const Helium::ErrorList& errors = compiler.unitRecord(main).errors;
        ASSERT_EQ(errors.size(), 1u) << c.main;
        EXPECT_EQ(text(errors[0].message()), "Element contains errors") << c.main;
        EXPECT_EQ(errors[0].line(), c.line) << c.main;
        EXPECT_EQ(errors[0].column(), c.column) << c.main;
    }
}

TEST(UnitLoader, LongImportChainAndCycles)
{
    std::map<std::string, std::string> files;
    const int count = 2000;
    for (int i = 0; i < count; ++i) {
        const std::string next = i + 1 < count ? "C" + std::to_string(i + 1) + " { } " : "";
        files["p/C" + std::to_string(i) + ".kivo"] = "Item { " + next + "C0 { } $This { } }\n";
    }
    Project project(files);
    Compiler compiler;
    UnitLoader loader(compiler);
    ASSERT_NE(loader.loadProject(FS::Path(project.drive, KString("p/C0.kivo"))), nullptr);
    EXPECT_EQ(loader.units().size(), size_t(count));
}

TEST(UnitLoader, CancelledFromAnotherThread)
{
    std::map<std::string, std::string> files;
    const int count = 500;
    for (int i = 0; i < count; ++i) {
        const std::string next = i + 1 < count ? "C" + std::to_string(i + 1) + " { } " : "";
        files["p/C" + std::to_string(i) + ".kivo"] = "Item { " + next + "}\n";
    }
    Project project(files);
    Compiler compiler;
    auto token = std::make_shared<std::atomic<uint8_t>>(0);
    compiler.setCancelToken(token);
    std::atomic<bool> started{false};
    std::thread canceller([&] {
        while (!started.load())
            std::this_thread::yield();
        token->store(1);
    });
    UnitLoader loader(compiler);
    started.store(true);
    SourceUnit* main = loader.loadProject(FS::Path(project.drive, KString("p/C0.kivo")));
    canceller.join();
    // Either the flag came in time or the load finished first; a set flag is seen at once.
    if (main) {
        EXPECT_EQ(loader.units().size(), size_t(count));
    }
    UnitLoader again(compiler);
    EXPECT_EQ(again.loadProject(FS::Path(project.drive, KString("p/C0.kivo"))), nullptr);
    EXPECT_TRUE(again.cancelled());
}

TEST(UnitLoader, FixtureProjectsFromAMemoryDrive)
{
    // The same reports the compile check prints for these projects on disk.
    for (const char* name : {"clean", "broken", "machines"}) {
        const std::filesystem::path folder = std::filesystem::path(KIVO_FIXTURES_DIR) / "projects" / name;
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::ifstream in(entry.path(), std::ios::binary);
            files["p/" + entry.path().filename().string()] =
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        Project project(files);
        Compiler compiler;
        UnitLoader loader(compiler);
        ASSERT_NE(loader.loadProject(FS::Path(project.drive, KString("p/App.kivo"))), nullptr);
        std::string report;
        for (const Helium::Error& error : loader.gatherErrors()) {
            if (error.severity() != 3)
                report += "    " + text(error.toString()).substr(2) + "\n";
        }
        report = (report.empty() ? "Compile OK\n" : "Compile FAIL\n") + report;
        std::ifstream expected(folder.string() + ".expected", std::ios::binary);
        EXPECT_EQ(report, std::string(std::istreambuf_iterator<char>(expected), std::istreambuf_iterator<char>()))
            << name;
    }
}

namespace {

// Counts the folder listings the loader asks for.
class CountingDrive : public MemoryDrive {
public:
    using MemoryDrive::MemoryDrive;
    std::vector<KString> entryList(const KString& path, unsigned flags) override
    {
        ++listings;
        return MemoryDrive::entryList(path, flags);
    }
    int listings = 0;
};

} // namespace

TEST(UnitLoader, BigFolderListedOnceAndRawBytes)
{
    PackFile pack;
    std::string main = "Item {";
    for (int i = 0; i < 10000; ++i)
        pack.appendData(KString(("p/F" + std::to_string(i) + ".kivo").c_str()), KString("Item { }\n"), 0);
    // Names that match no file, each looked for in the same folder.
    for (int i = 0; i < 200; ++i)
        main += " Missing" + std::to_string(i) + " { }";
    main += " F9999 { } }\n";
    pack.appendData(KString("p/Main.kivo"), KString(main.c_str()), 0);
    auto* drive = new CountingDrive(pack.image());
    {
        Compiler compiler;
        UnitLoader loader(compiler);
        ASSERT_NE(loader.loadProject(FS::Path(drive, KString("p/Main.kivo"))), nullptr);
        EXPECT_NE(loader.unitForPath(KString("p/F9999.kivo")), nullptr);
        EXPECT_EQ(drive->listings, 1);
    }
    {
        // Bytes that are not UTF-8 in an imported file: loaded and reported.
        PackFile raw;
        raw.appendData(KString("p/Main.kivo"), KString("Item { F1 { } }\n"), 0);
        raw.appendData(KString("p/F1.kivo"), KString("Item { \xff\xfe\x80 }\n"), 0);
        auto* rawDrive = new MemoryDrive(raw.image());
        Compiler compiler;
        UnitLoader loader(compiler);
        ASSERT_NE(loader.loadProject(FS::Path(rawDrive, KString("p/Main.kivo"))), nullptr);
        ASSERT_NE(loader.unitForPath(KString("p/F1.kivo")), nullptr);
        EXPECT_FALSE(loader.gatherErrors().empty());
        rawDrive->release();
    }
    drive->release();
}

// A folder's names: only ".kivo" ones, a name of two listings once, a
// non-ASCII name by its UTF-8 bytes, and every name of the first listing
// still found once a second one grew the table.
TEST(UnitLoader, FolderNamesHoldTheKivoNamesOfEveryListing)
{
    UnitLoader::FolderNames names;
    EXPECT_EQ(names.count("A.kivo"), 0u);
    std::vector<KString> first;
    for (int i = 0; i < 40; ++i)
        first.push_back(KString(("F" + std::to_string(i) + ".kivo").c_str()));
    first.push_back(KString("notes.txt"));
    first.push_back(KString::fromUtf8(std::string("K\xc3\xa4se.kivo")));
    first.push_back(KString("Shared.kivo"));
    names.add(first);
    std::vector<KString> second;
    for (int i = 0; i < 200; ++i)
        second.push_back(KString(("G" + std::to_string(i) + ".kivo").c_str()));
    second.push_back(KString("Shared.kivo"));
    names.add(second);
    const struct {
        const char* name;
        size_t count;
    } cases[] = {
        {"F0.kivo", 1},
        {"F39.kivo", 1},
        {"G199.kivo", 1},
        {"Shared.kivo", 1},
        {"K\xc3\xa4se.kivo", 1},
        {"notes.txt", 0},
        {"F40.kivo", 0},
        {"F0", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names.count(c.name), c.count) << c.name;
}

TEST(UnitLoader, CompileGathersSortedErrorsAndHonoursOverrides)
{
    Project project({
        {"p/Main.kivo", "Item { B { } A { } }\n"},
        {"p/B.kivo", "Item { width: }\n"},
        {"p/A.kivo", "Item {\n}\n}\n"},
    });
    const FS::Path main(project.drive, KString("p/Main.kivo"));
    Compiler compiler;
    compiler.setOption(Compiler::NoSuggestionPasses, true);
    EXPECT_TRUE(compiler.compile(main).isEmpty());
    ASSERT_NE(compiler.mainUnit(), nullptr);
    EXPECT_EQ(text(compiler.projectDirectory()), "p/");
    std::string files;
    for (const Helium::Error& error : compiler.errors())
        files += text(error.file()) + " ";
    // By file: A, B, then Main's two reports of the broken units it uses.
    EXPECT_EQ(files, "p/A.kivo p/B.kivo p/Main.kivo p/Main.kivo ");

    // Text given for the main file replaces the drive's; errors can be dropped.
    Compiler clean;
    clean.setOption(Compiler::NoSuggestionPasses, true);
    (void)clean.compile(KString("Item { }\n"), main);
    EXPECT_TRUE(clean.errors().empty());
    Compiler quiet;
    quiet.setOption(Compiler::NoBehaviours, true);
    (void)quiet.compile(main);
    EXPECT_TRUE(quiet.errors().empty());
    Compiler loader;
    ASSERT_NE(loader.loadOnly(KString("Item { A { } }\n"), main), nullptr);
    EXPECT_EQ(loader.sourceOverride(main.path()), nullptr);
    EXPECT_TRUE(Compiler().compile(FS::Path()).isEmpty());
}

TEST(UnitLoader, StatesCompanions)
{
    Project project({
        {"p/Main.kivo", "Item { Panel { } Plain { } }\n"},
        {"p/Panel.kivo", "Item { }\n"},
        {"p/Panel.states.kivo", "Item { width: }\n"},
        {"p/Plain.kivo", "Item { }\n"},
    });
    Compiler compiler;
    compiler.setOption(Compiler::NoSuggestionPasses, true);
    (void)compiler.compile(FS::Path(project.drive, KString("p/Main.kivo")));
    UnitLoader loader(compiler);
    ASSERT_NE(loader.loadProject(FS::Path(project.drive, KString("p/Main.kivo"))), nullptr);
    const SourceUnit* states = loader.statesUnitOf(loader.unitForPath(KString("p/Panel.kivo")));
    ASSERT_NE(states, nullptr);
    EXPECT_TRUE(states->isStatesFile());
    EXPECT_EQ(loader.statesUnitOf(loader.unitForPath(KString("p/Plain.kivo"))), nullptr);
    // The companion's error is gathered, and makes its unit broken for its users.
    std::string files;
    for (const Helium::Error& error : compiler.errors())
        files += text(error.file()) + (error.severity() == 3 ? "(3) " : " ");
    EXPECT_EQ(files, "p/Main.kivo(3) p/Panel.states.kivo ");
}

TEST(UnitLoader, ElementsAndEnumsInsideAComponentFile)
{
    Project project({
        {"p/Main.kivo", "Item { Menu.Entry { } Menu.Mode { } Menu.Nothing { } }\n"},
        {"p/Menu.kivo", "Item {\n    element Entry { Item { } }\n    enum Mode { case On }\n}\n"},
    });
    Compiler compiler;
    UnitLoader loader(compiler);
    SourceUnit* main = loader.loadProject(FS::Path(project.drive, KString("p/Main.kivo")));
    ASSERT_NE(main, nullptr);
    std::map<std::string, int> kinds;
    main->typeReferences.forEach([&](const KString&, Helium::TypeReference* reference) {
        kinds[text(reference->name)] = loader.kindOf(reference);
        for (Helium::TypeReference* child : reference->children)
            kinds[text(child->name)] = loader.kindOf(child);
    });
    EXPECT_EQ(kinds["Menu"], 4);
    EXPECT_EQ(kinds["Menu.Entry"], 5);
    EXPECT_EQ(kinds["Menu.Mode"], 2);
    EXPECT_EQ(kinds["Menu.Nothing"], 0);
}

TEST(UnitLoader, ProjectStyleFile)
{
    for (const char* style : {"System.Vude.Color { name: \"Apple.Tint\"; color: #123456 }\n",
             "System.Vude.Color { name: \"Apple.Tint\"; color: #123456 \n"}) {
        Project project({
            {"p/App.kivo", "Item { }\n"},
            {"p/project.style.kivo", style},
        });
        Compiler compiler;
        compiler.setOption(Compiler::NoSuggestionPasses, true);
        (void)compiler.compile(FS::Path(project.drive, KString("p/App.kivo")));
        ASSERT_EQ(compiler.projectStyle().colors.size(), 1u);
        // A style file with errors gives only the default tint; it is never a unit.
        const bool clean = std::string(style).find('}') != std::string::npos;
        EXPECT_EQ(compiler.projectStyle().colors[0].color, clean ? 0x123456u : 0x00007AFFu);
        EXPECT_TRUE(compiler.errors().empty());
    }
}

TEST(CompilerDriver, ModuleHeaderAndDebugData)
{
    Project project({
        {"p/App.kivo", "__editor usermodel\nItem { Card { } Nowhere { } }\n"},
        {"p/Card.kivo", "Item { }\n"},
        {"p/Card.states.kivo", "System.Vador.Machine {\n    elementName: \"Card\"\n    State { id: 1 }\n}\n"},
    });
    const FS::Path main(project.drive, KString("p/App.kivo"));
    Helium::Debug::Data data(KString("build:1"));
    // A types-only compile returns no module; the header is read from the
    // image the compiler wrote.
    Compiler compiler;
    compiler.setOption(Compiler::NoSuggestionPasses, true);
    EXPECT_TRUE(compiler.compile(main, &data).isEmpty());
    ASSERT_TRUE(compiler.errors().empty()) << text(compiler.errors().front().toString());
    const KString image = compiler.image().image();
    ASSERT_GE(image.length(), 104);
    uint32_t serial = 0, flags = 0;
    std::memcpy(&serial, image.constData(), 4);
    std::memcpy(&flags, image.constData() + 4, 4);
    EXPECT_NE(serial, 0u);
    EXPECT_EQ(flags & 1, 0u);
    EXPECT_EQ(data.id(), int32_t(serial));
    compiler.setDebugData(&data);
    const Helium::Debug::Binding* binding = compiler.newDebugBindingRecord();
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->head, 1u);
    EXPECT_TRUE(data.bindings().empty()); // listed only when the caller adds it
    compiler.setDebugData(nullptr);
    // The image is a module the VM accepts, named by the main file's folder.
    KivoModule* module = KivoModule::create(image);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(text(module->name()), "p/");
    EXPECT_EQ(module->debugId(), serial);
    module->release();

    // Source files in registration order: the main file (with its editor
    // names), its companion that does not exist, then while references
    // resolve, each candidate looked for in vain (Item is no native element
    // here) and each unit found with its companion; last the style file.
    std::vector<std::string> files;
    for (const Helium::Debug::SourceFile* file : data.sourceFiles()) {
        files.push_back(text(file->path) + " " + std::to_string(file->missing) + " " + std::to_string(file->flags) +
            " " + text(file->displayName) + " " + text(file->editorNames));
    }
    EXPECT_EQ(files,
        (std::vector<std::string>{
            "p/App.kivo 0 0 App usermodel",
            "p/App.states.kivo 1 1  ",
            "p/App.Item.kivo 1 0  ",
            "p/Item.kivo 1 0  ",
            "p/App.Card.kivo 1 0  ",
            "p/Card.kivo 0 0 Card ",
            "p/Card.states.kivo 0 1  ",
            "p/App.Nowhere.kivo 1 0  ",
            "p/Nowhere.kivo 1 0  ",
            "p/Card.Item.kivo 1 0  ",
            "p/Card.State.kivo 1 0  ",
            "p/State.kivo 1 0  ",
            "p/project.style.kivo 0 0  ",
        }));
    EXPECT_EQ(data.sourceFileId(KString("p/Card.kivo")), 6);
    EXPECT_EQ(text(data.relativeSourcePath(6)), "Card.kivo");
    EXPECT_TRUE(data.isMainProgramFile(6));

    // A second compile takes the next serial; without debug data the image
    // says so.
    Compiler second;
    second.setOption(Compiler::NoSuggestionPasses, true);
    (void)second.compile(main);
    const KString other = second.image().image();
    uint32_t nextSerial = 0;
    std::memcpy(&nextSerial, other.constData(), 4);
    std::memcpy(&flags, other.constData() + 4, 4);
    EXPECT_GT(nextSerial, serial);
    EXPECT_EQ(flags & 1, 1u);

    // A main file without "/" keeps its whole path as the folder text.
    Project flat(std::map<std::string, std::string>{{"App.kivo", "Item { }\n"}});
    Compiler third;
    third.setOption(Compiler::NoSuggestionPasses, true);
    (void)third.compile(FS::Path(flat.drive, KString("App.kivo")));
    KivoModule* named = KivoModule::create(third.image().image());
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(text(named->name()), "App.kivo");
    named->release();
}

TEST(CompilerDriver, CompanionMachinesAndFailures)
{
    Project project({
        {"p/App.kivo", "Item { }\n"},
        {"p/App.states.kivo",
            "System.Vador.Machine {\n    elementName: \"App\"\n    State {\n        id: 1\n"
            "        transitions: [ System.Vador.Transition { to: 7; trigger: \"Shapes.Icon.clicked\" } ]\n"
            "    }\n}\n"},
        {"p/Shapes.Icon.kivo", "Item { }\n"},
    });
    Helium::Debug::Data data;
    Compiler compiler;
    compiler.setOption(Compiler::NoSuggestionPasses, true);
    EXPECT_TRUE(compiler.compile(FS::Path(project.drive, KString("p/App.kivo")), &data).isEmpty());
    ASSERT_EQ(compiler.errors().size(), 1u);
    EXPECT_EQ(text(compiler.errors()[0].toString()), "p/App.states.kivo:5:54:Invalid to ref");
    EXPECT_EQ(compiler.errors()[0].severity(), 2);
    // The machine belongs to the unit; the trigger's type names were loaded.
    const Helium::UnitRecord& record = compiler.unitRecord(compiler.mainUnit());
    ASSERT_NE(record.machine, nullptr);
    EXPECT_EQ(record.machine->machines().size(), 1u);
    EXPECT_NE(data.sourceFileId(KString("p/Shapes.Icon.kivo")), 0);
    // A failed compile keeps the files and drops the module.
    EXPECT_TRUE(data.moduleData().isEmpty());
    EXPECT_NE(data.sourceFileId(KString("p/App.states.kivo")), 0);
}

TEST(UnitLoader, NativeElementsValueTypesEnumValuesAndImports)
{
    // A native element registered for the process, with a nested type.
    static ComponentType gauge;
    static ComponentType needle;
    static bool registered = false;
    if (!registered) {
        registered = true;
        gauge.name = KString("LoaderTestGauge");
        needle.name = KString("Needle");
        gauge.ownNames[needle.name] = &needle;
        ComponentTypeRegistry::instance()->add(&gauge);
    }
    Project project({
        {"p/Main.kivo",
            "import Menu.Mode as m\nimport Menu as menu\n"
            "Item { LoaderTestGauge.Needle { } Color { } x: Menu.Mode.Off; y: Menu.Mode.Gone }\n"},
        {"p/Menu.kivo", "Item {\n    enum Mode { case On; case Off }\n}\n"},
        {"p/Item.kivo", "LoaderTestGauge { }\n"},
    });
    Compiler compiler;
    compiler.setOption(Compiler::NoSuggestionPasses, true);
    (void)compiler.compile(FS::Path(project.drive, KString("p/Main.kivo")));
    std::map<std::string, Helium::TypeRecord> records;
    std::vector<Helium::TypeReference*> pending;
    compiler.mainUnit()->typeReferences.forEach(
        [&](const KString&, Helium::TypeReference* reference) { pending.push_back(reference); });
    while (!pending.empty()) {
        Helium::TypeReference* reference = pending.back();
        pending.pop_back();
        records[text(reference->name)] = compiler.typeRecord(reference);
        pending.insert(pending.end(), reference->children.begin(), reference->children.end());
    }
    EXPECT_EQ(records["LoaderTestGauge"].kind, 1);
    EXPECT_EQ(records["LoaderTestGauge"].target, &gauge);
    EXPECT_EQ(records["LoaderTestGauge.Needle"].target, &needle);
    EXPECT_EQ(records["Color"].kind, 6);
    EXPECT_EQ(records["Color"].number, 23u);
    EXPECT_EQ(records["Menu.Mode"].kind, 2);
    EXPECT_EQ(records["Menu.Mode.Off"].kind, 3);
    EXPECT_EQ(records["Menu.Mode.Off"].number, 1u);
    EXPECT_EQ(records["Menu.Mode.Off"].enumId, records["Menu.Mode"].enumId);
    EXPECT_NE(records["Menu.Mode"].enumId, 0u);
    EXPECT_EQ(records["Menu.Mode.Gone"].kind, 0);
    // The import of the enumeration is refused; the one of the component is not.
    std::vector<std::string> errors;
    for (const Helium::Error& error : compiler.errors())
        errors.push_back(text(error.toString()));
    EXPECT_EQ(errors, (std::vector<std::string>{"p/Main.kivo:1:8:Import is not an element"}));
}

namespace {

bool compilesParseAhead()
{
    Compiler probe;
    return probe.activeCache()->parsesAhead();
}

// A compile's written image past the serial, its error texts in order and
// the units its load took from the workers.
void takeCompiled(Compiler& compiler, std::string& image, std::vector<std::string>& errors, size_t& parsedAhead)
{
    const KString written = compiler.image().image();
    if (written.length() > 4)
        image.assign(written.constData() + 4, size_t(written.length() - 4));
    for (const Helium::Error& error : compiler.errors())
        errors.push_back(text(error.toString()));
    parsedAhead = compiler.activeCache()->unitsParsedAhead();
}

// What one compile of a project gave: its written image past the serial,
// its error texts in order (warnings and "Element contains errors" among
// them), its debug records and the units its load took from the workers.
struct LoadOutcome {
    std::string image;
    std::vector<std::string> errors;
    std::unique_ptr<Helium::Debug::Data> debug;
    size_t parsedAhead = 0;
};

LoadOutcome compileProject(const Project& project, const char* mainFile, bool parseAhead, bool debugData)
{
    LoadOutcome outcome;
    outcome.debug = std::make_unique<Helium::Debug::Data>(KString("debug"));
    Compiler compiler;
    compiler.setOption(Compiler::NoSuggestionPasses, true);
    // Without debug data the trees go in pools of their own, as the command line's compile has them.
    compiler.setReleasesUnitsBeforeLink(!debugData);
    compiler.activeCache()->setParseAhead(parseAhead);
    (void)compiler.compile(FS::Path(project.drive, KString(mainFile)), debugData ? outcome.debug.get() : nullptr);
    takeCompiled(compiler, outcome.image, outcome.errors, outcome.parsedAhead);
    return outcome;
}

} // namespace

namespace {

// A memory drive that notes every folder question it is asked and, when
// told to, says its listings of folders hold its folder answers.
class FolderQuestionDrive : public MemoryDrive {
public:
    FolderQuestionDrive(const KString& pack, bool listsFolders) : MemoryDrive(pack), m_listsFolders(listsFolders) { }
    bool isDir(const KString& path) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_asked.push_back(text(path));
        return MemoryDrive::isDir(path);
    }
    bool listsFoldersAsIsDir() const override { return m_listsFolders; }
    std::vector<std::string> asked() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_asked;
    }

private:
    const bool m_listsFolders;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_asked;
};

} // namespace

TEST(UnitLoader, AListedFilesFolderQuestionIsAnsweredFromTheFoldersListing)
{
    // Plain files, a companion, a bundle folder that must still load as
    // one, and a name no file has; a types-only compile on one thread and
    // parsed ahead.
    PackFile pack;
    for (const auto& [path, source] : std::vector<std::pair<const char*, const char*>>{
             {"p/App.kivo", "Item { Card { } Pack { } Nowhere { } }\n"},
             {"p/Card.kivo", "Item { property int a: 1 }\n"},
             {"p/Card.states.kivo", "System.Vador.Machine {\n    elementName: \"Card\"\n    State { id: 1 }\n}\n"},
             {"p/Pack.kivo/bundle.kivo", "Item { Card { } property int b: 2 }\n"},
         })
        pack.appendData(KString(path), KString::fromCString(source).toUtf8(), 0);
    for (const bool parseAhead : {false, true}) {
        std::string images[2];
        std::vector<std::string> errors[2];
        for (const bool listsFolders : {false, true}) {
            auto* drive = new FolderQuestionDrive(pack.image(), listsFolders);
            {
                Compiler compiler;
                compiler.setOption(Compiler::NoSuggestionPasses, true);
                compiler.activeCache()->setParseAhead(parseAhead);
                (void)compiler.compile(FS::Path(drive, KString("p/App.kivo")));
                size_t parsedAhead = 0;
                takeCompiled(compiler, images[listsFolders], errors[listsFolders], parsedAhead);
            }
            const std::vector<std::string> asked = drive->asked();
            for (const char* listed : {"p/Card.kivo", "p/Pack.kivo"}) {
                EXPECT_EQ(std::count(asked.begin(), asked.end(), listed), listsFolders ? 0 : 1)
                    << listed << (listsFolders ? " asked despite the folder's listing" : " not asked")
                    << (parseAhead ? ", parsed ahead" : ", on one thread");
            }
            drive->release();
        }
        EXPECT_FALSE(images[0].empty());
        EXPECT_TRUE(images[1] == images[0]) << "other image bytes" << (parseAhead ? ", parsed ahead" : "");
        EXPECT_EQ(errors[1], errors[0]);
        // A bundle taken for a file would read as an empty file's error.
        EXPECT_EQ(errors[0], std::vector<std::string>());
    }
}

// Through a recording drive, the folders' listing is asked of the drive it
// records, apart from the record: the record still holds each folder
// question, with the same answer and in the same place, as when every
// question goes to the drive.
TEST(UnitLoader, ARecordedFolderQuestionIsAnsweredFromTheRecordedDrivesListing)
{
    PackFile pack;
    for (const auto& [path, source] : std::vector<std::pair<const char*, const char*>>{
             {"p/App.kivo", "Item { Card { } Pack { } Nowhere { } Tools.Knob { } }\n"},
             {"p/Card.kivo", "Item { property int a: 1 }\n"},
             {"p/Card.states.kivo", "System.Vador.Machine {\n    elementName: \"Card\"\n    State { id: 1 }\n}\n"},
             {"p/Pack.kivo/bundle.kivo", "Item { Card { } property int b: 2 }\n"},
             {"p/Tools/Knob.kivo", "Item { property int c: 3 }\n"},
         })
        pack.appendData(KString(path), KString::fromCString(source).toUtf8(), 0);
    for (const bool parseAhead : {false, true}) {
        std::string images[2];
        std::vector<std::string> errors[2];
        std::vector<std::string> questions[2];
        for (const bool listsFolders : {false, true}) {
            auto* drive = new FolderQuestionDrive(pack.image(), listsFolders);
            auto* recorder = new Helium::RecordingDrive(drive);
            {
                Compiler compiler;
                compiler.setOption(Compiler::NoSuggestionPasses, true);
                compiler.activeCache()->setParseAhead(parseAhead);
                (void)compiler.compile(FS::Path(recorder, KString("p/App.kivo")));
                size_t parsedAhead = 0;
                takeCompiled(compiler, images[listsFolders], errors[listsFolders], parsedAhead);
            }
            const Helium::CompileInputs inputs = recorder->inputs();
            for (const Helium::CompileInputs::Entry& entry : inputs.entries())
                questions[listsFolders].push_back(
                    std::string(1, char(entry.query)) + " " + entry.path.str() + " " + entry.digest.str());
            const std::vector<std::string> asked = drive->asked();
            for (const char* listed : {"p/Card.kivo", "p/Pack.kivo"}) {
                EXPECT_EQ(std::count(asked.begin(), asked.end(), listed), listsFolders ? 0 : 1)
                    << listed << (parseAhead ? ", parsed ahead" : ", on one thread");
            }
            recorder->release();
            drive->release();
        }
        const auto folderQuestion = [&](const char* path) {
            return std::count_if(questions[1].begin(), questions[1].end(), [path](const std::string& question) {
                return question.rfind(
                           std::string(1, char(Helium::CompileInputs::Query::Folder)) + " " + path + " ", 0) == 0;
            });
        };
        EXPECT_EQ(folderQuestion("p/Card.kivo"), 1);
        EXPECT_EQ(folderQuestion("p/Pack.kivo"), 1);
        EXPECT_EQ(questions[1], questions[0]) << (parseAhead ? "parsed ahead" : "on one thread");
        EXPECT_FALSE(images[0].empty());
        EXPECT_TRUE(images[1] == images[0]) << "other image bytes" << (parseAhead ? ", parsed ahead" : "");
        EXPECT_EQ(errors[1], errors[0]);
        EXPECT_EQ(errors[0], std::vector<std::string>());
    }
}

TEST(UnitLoader, AParseAheadLoadsWhatOneThreadLoads)
{
    if (!compilesParseAhead())
        GTEST_SKIP() << "one hardware thread: nothing is parsed ahead";
    // The loader's hard cases: a dotted name searched in the file's own name
    // first, syntax errors in a file and in a companion, an empty listed
    // file, a bundle folder, a missing name, a native name beside a file of
    // that name (never read), a chain of files naming each other, a name
    // both a file and its importer use, two files whose paths end alike
    // and are as long.
    const Project cases({
        {"p/App.kivo",
            "Item { Card { } Shapes.Button { } Broken { } Empty { } Pack { } Nowhere { } Item { } Later { }\n"
            "    AaComponentWithALongName { } BbComponentWithALongName { } }\n"},
        {"p/AaComponentWithALongName.kivo", "Item { property int a: 1 }\n"},
        {"p/BbComponentWithALongName.kivo", "Item { property string b: \"b\" }\n"},
        {"p/Card.kivo", "Item { property int a: 1 }\n"},
        {"p/Card.states.kivo", "System.Vador.Machine {\n    elementName: \"Card\"\n    State { id: 1 ( }\n}\n"},
        {"p/Shapes.Button.kivo", "Item { Icon { } }\n"},
        {"p/Shapes.Icon.kivo", "Item { property string name: \"near\" }\n"},
        {"p/Icon.kivo", "Item { property string name: \"far\" }\n"},
        {"p/Broken.kivo", "Item { property int x: ( }\n"},
        {"p/Empty.kivo", ""},
        {"p/Pack.kivo/bundle.kivo", "Item { Card { } }\n"},
        {"p/Item.kivo", "Item { }\n"},
        {"p/Later.kivo", "Item { Card { } Deep { } }\n"},
        {"p/Deep.kivo", "Item { Deeper { } Icon { } }\n"},
        {"p/Deeper.kivo", "Item { property int depth: 3 }\n"},
        // A machine with a trigger naming a file nothing else names (loaded
        // through the machine's names), and a target that is not there.
        {"p/Deeper.states.kivo",
            "System.Vador.Machine {\n    elementName: \"Deeper\"\n    State {\n        id: 1\n"
            "        transitions: [ System.Vador.Transition { to: 4; trigger: \"Marker.Tag.clicked\" } ]\n"
            "    }\n}\n"},
        {"p/Marker.Tag.kivo", "Item { }\n"},
    });
    // Enough files for the workers to run beside the load: the main file
    // names them all, and every third file has a companion whose machine
    // (compiled on the worker that parsed it) has a behaviour, a triggered
    // transition with a condition and a timed one. With faults each file
    // names two later ones, one has a syntax error, each trigger names a
    // file only the machine names (loaded through the machine's names) and
    // every 30th machine's timed transition has no target; without, the
    // files name the next one in runs of ten and the compile writes the
    // whole module.
    const int count = 300;
    auto generate = [count](bool faults) {
        std::map<std::string, std::string> files;
        std::string main = "Item {\n";
        for (int i = 0; i < count; ++i) {
            const std::string name = "C" + std::to_string(i);
            main += "    " + name + " { }\n";
            std::string body = "Item {\n    property Int v: " + std::to_string(i) + "\n    event pick(Int n)\n";
            for (int next : {i + 1, i + 7})
                if (next < count && (faults || (next == i + 1 && i % 10 != 9)))
                    body += "    C" + std::to_string(next) + " { }\n";
            if (faults && i == 150)
                body += "    property Int : \n";
            if (i % 3 == 0) {
                body += "    v@B: 7\n";
                files["p/" + name + ".states.kivo"] = "behavior on v {\n    duration: 10\n    System.Vador.id: 1\n}\n"
                                                      "System.Vador.Machine {\n    elementName: \"" +
                    name +
                    "\"\n    State {\n        id: 1\n        name: \"A\"\n        transitions: [ "
                    "System.Vador.Transition { to: 2; trigger: \"" +
                    (faults ? "Tag" + std::to_string(i) + ".clicked" : std::string("pick(n)")) +
                    "\"; condition: \"n > 2\"; behaviors: [1] } ]\n"
                    "    }\n    State {\n        id: 2\n        name: \"B\"\n        transitions: [ "
                    "System.Vador.Transition { to: " +
                    (faults && i % 30 == 0 ? "9" : "1") + "; time: \"20\" } ]\n    }\n}\n";
            }
            files["p/" + name + ".kivo"] = body + "}\n";
            if (faults && i % 3 == 0)
                files["p/Tag" + std::to_string(i) + ".kivo"] = "Item { }\n";
        }
        files["p/App.kivo"] = main + "}\n";
        return files;
    };
    const Project generated(generate(true));
    const Project clean(generate(false));
    for (const Project* project : {&cases, &generated, &clean}) {
        for (const bool debugData : {true, false}) {
            const std::string what = std::string(project == &cases ? "the cases"
                                             : project == &clean   ? "the generated project without faults"
                                                                   : "the generated project") +
                (debugData ? " with debug data" : " without debug data");
            const LoadOutcome alone = compileProject(*project, "p/App.kivo", false, debugData);
            LoadOutcome ahead = compileProject(*project, "p/App.kivo", true, debugData);
            // The load parses any file no worker has started itself, so on a
            // busy machine a small project may load with no worker's unit at
            // all; the generated one is compiled again until workers served
            // some, and that compile's outcome is the one checked.
            for (int attempt = 0; project != &cases && ahead.parsedAhead == 0 && attempt < 20; ++attempt)
                ahead = compileProject(*project, "p/App.kivo", true, debugData);
            EXPECT_EQ(alone.parsedAhead, 0u) << what;
            if (project != &cases) {
                EXPECT_GT(ahead.parsedAhead, 0u) << what;
            }
            EXPECT_EQ(alone.errors.empty(), project == &clean) << what;
            EXPECT_EQ(ahead.errors, alone.errors) << what;
            EXPECT_FALSE(alone.image.empty()) << what;
            EXPECT_TRUE(ahead.image == alone.image) << what << ": other image bytes";
            if (debugData) {
                EXPECT_EQ(KivoTest::debugDataDifference(*ahead.debug, *alone.debug), "") << what;
            }
        }
    }
    // Where trees go after their file's layout, a tree parsed ahead is in a
    // pool of its own like one parsed by the load, or it would stay to the
    // end. Loaded again until workers served a good share (the load takes
    // any file no worker has started, so a busy machine leaves them few).
    size_t served = 0;
    for (int attempt = 0; attempt < 20 && served <= size_t(count / 2); ++attempt) {
        Compiler compiler;
        Helium::CompilerCache* cache = compiler.activeCache();
        cache->setTreePoolPerUnit(true);
        UnitLoader loader(compiler);
        ASSERT_NE(loader.loadProject(FS::Path(generated.drive, KString("p/App.kivo"))), nullptr);
        served = cache->unitsParsedAhead();
        std::vector<std::string> kept;
        for (const SourceUnit* unit : loader.units()) {
            if (!cache->unitTreePool(unit))
                kept.push_back(text(unit->path));
        }
        EXPECT_EQ(kept, std::vector<std::string>());
    }
    EXPECT_GT(served, size_t(count / 2));
}

// The environment map's scans of each file left by its worker for after the
// load (as when the load waits for the workers) and made by the workers
// while the compile goes on: the pass takes those made in time and scans
// the other files itself, and the image and errors are those of a compile
// on one thread, also where trees go after their file's layout. The bodies
// name their own objects, another file's type, a handler's parameter, a
// function's formal, the device and objects from a `new`; one file has an
// unknown name.
TEST(UnitLoader, ScansMadeAfterTheLoadGiveWhatScansOnTheCompilesThreadGive)
{
    if (!compilesParseAhead())
        GTEST_SKIP() << "one hardware thread: nothing is parsed ahead";
    registerFixtureTypes();
    std::map<std::string, std::string> files;
    const int count = 80;
    std::string main = "FixtureItem {\n";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        main += "    property C" + n + " c" + n + ": C" + n + " { }\n";
        std::string body = "FixtureItem as root {\n    property Int v: " + n + "\n    property Int dev: 1\n";
        body += "    dev@device(Desktop): 3\n    event pick(Int n)\n    property Int w: inner.width + v\n";
        body += "    function twice(Int a) -> Int { return a * 2 + dev }\n";
        body += "    property FixtureItem inner: FixtureItem { width: root.v * 2 }\n";
        body += "    on pick(n) {\n        var made = new FixtureItem { width: root.inner.width + root.v }\n"
                "        made.height = n\n    }\n";
        if (i % 10 != 9)
            body += "    property C" + std::to_string(i + 1) + " after: C" + std::to_string(i + 1) +
                " { width: root.v + twice(root.inner.width) }\n";
        body += "    width: twice(v)\n";
        if (i == 40)
            body += "    property Int lost: nowhere + 1\n";
        files["p/C" + n + ".kivo"] = body + "}\n";
    }
    files["p/App.kivo"] = main + "}\n";
    const Project project(files);
    auto compile = [&](bool parseAhead, bool releasing, std::string& image, std::vector<std::string>& errors) {
        Compiler compiler;
        compiler.setReleasesUnitsBeforeLink(releasing);
        compiler.activeCache()->setParseAhead(parseAhead);
        compiler.activeCache()->setFinishesLate(true);
        (void)compiler.compile(FS::Path(project.drive, KString("p/App.kivo")));
        size_t parsedAhead = 0;
        takeCompiled(compiler, image, errors, parsedAhead);
        return compiler.activeCache()->lateFinishesRun();
    };
    for (const bool releasing : {false, true}) {
        std::string alone, late;
        std::vector<std::string> aloneErrors, lateErrors;
        EXPECT_EQ(compile(false, releasing, alone, aloneErrors), 0u);
        size_t made = 0;
        for (int attempt = 0; attempt < 20 && made == 0; ++attempt) {
            late.clear();
            lateErrors.clear();
            made = compile(true, releasing, late, lateErrors);
        }
        EXPECT_GT(made, 0u) << (releasing ? "releasing" : "keeping") << " the trees";
        EXPECT_EQ(aloneErrors,
            (std::vector<std::string>{
                "p/App.kivo:42:23:Element contains errors", "p/C40.kivo:15:24:Undeclared identifier"}));
        EXPECT_EQ(lateErrors, aloneErrors);
        EXPECT_FALSE(alone.empty());
        EXPECT_TRUE(late == alone) << "other image bytes, " << (releasing ? "releasing" : "keeping") << " the trees";
    }
}

namespace {

// A project whose files change as they are read: each read of a file gives
// its text with as many newlines more as it was read before, so a file read
// twice would be compiled from other bytes than those recorded first.
class ChangingDrive : public FS::Drive {
public:
    explicit ChangingDrive(FS::Drive* base) : FS::Drive(FS::Drive::ConcurrentReads), m_base(base) { m_base->retain(); }

    bool rawFileExists(const KString& path) override { return m_base->rawFileExists(path); }
    KString rawFile(const KString& path) override
    {
        int before = 0;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            before = m_reads[text(path)]++;
        }
        KString bytes = m_base->rawFile(path);
        for (int i = 0; i < before; ++i)
            bytes.append('\n');
        return bytes;
    }
    std::vector<KString> entryList(const KString& path, unsigned flags) override
    {
        return m_base->entryList(path, flags);
    }
    bool isDir(const KString& path) override { return m_base->isDir(path); }

    // The paths read more than once.
    std::vector<std::string> readAgain() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> again;
        for (const auto& [path, count] : m_reads)
            if (count > 1)
                again.push_back(path);
        return again;
    }

protected:
    ~ChangingDrive() override { m_base->release(); }

private:
    FS::Drive* m_base;
    mutable std::mutex m_mutex;
    std::map<std::string, int> m_reads;
};

// What a compile through a recording drive over a changing drive asked and gave.
struct RecordedLoad {
    std::string image;
    std::vector<std::string> errors;
    std::vector<std::string> questions; // each with its answer, in order
    size_t reads = 0;
    std::vector<std::string> readAgain;
    size_t parsedAhead = 0;
};

RecordedLoad compileRecorded(const Project& project, bool parseAhead)
{
    RecordedLoad outcome;
    auto* changing = new ChangingDrive(project.drive);
    auto* recorder = new Helium::RecordingDrive(changing);
    changing->release();
    {
        Compiler compiler;
        compiler.setOption(Compiler::NoSuggestionPasses, true);
        compiler.setReleasesUnitsBeforeLink(true);
        compiler.activeCache()->setParseAhead(parseAhead);
        (void)compiler.compile(FS::Path(recorder, KString("p/App.kivo")));
        takeCompiled(compiler, outcome.image, outcome.errors, outcome.parsedAhead);
    }
    const Helium::CompileInputs inputs = recorder->inputs();
    for (const Helium::CompileInputs::Entry& entry : inputs.entries()) {
        outcome.questions.push_back(
            std::string(1, char(entry.query)) + " " + entry.path.str() + " " + entry.digest.str());
        outcome.reads += entry.query == Helium::CompileInputs::Query::Bytes ? 1 : 0;
    }
    outcome.readAgain = changing->readAgain();
    recorder->release();
    return outcome;
}

} // namespace

// Files the workers read, through a drive that records the load's
// questions: each is read once, so the text compiled is the one whose
// digest the record holds, and the record is that of a load on one thread,
// in the same order.
TEST(UnitLoader, FilesReadOnWorkersAreReadOnceAndRecordedInTheLoadsOrder)
{
    if (!compilesParseAhead())
        GTEST_SKIP() << "one hardware thread: nothing is parsed ahead";
    std::map<std::string, std::string> files;
    std::string main = "Item {\n";
    const int count = 200;
    for (int i = 0; i < count; ++i) {
        const std::string name = "C" + std::to_string(i);
        main += "    " + name + " { }\n";
        std::string body = "Item {\n    property int v: " + std::to_string(i) + "\n";
        if (i + 3 < count)
            body += "    C" + std::to_string(i + 3) + " { }\n";
        files["p/" + name + ".kivo"] = body + (i == 70 ? "    property int : \n" : "") + "}\n";
        if (i % 2 == 0)
            files["p/" + name + ".states.kivo"] =
                "System.Vador.Machine {\n    elementName: \"" + name + "\"\n    State { id: 1 }\n}\n";
    }
    // An empty file is read as the others are, and reported.
    files["p/Empty.kivo"] = "";
    files["p/App.kivo"] = main + "    Empty { }\n}\n";
    const Project project(files);
    const RecordedLoad alone = compileRecorded(project, false);
    RecordedLoad ahead = compileRecorded(project, true);
    for (int attempt = 0; ahead.parsedAhead == 0 && attempt < 20; ++attempt)
        ahead = compileRecorded(project, true);
    EXPECT_EQ(alone.parsedAhead, 0u);
    EXPECT_GT(ahead.parsedAhead, 0u);
    EXPECT_EQ(alone.readAgain, std::vector<std::string>());
    EXPECT_EQ(ahead.readAgain, std::vector<std::string>());
    // Every file and companion, the main file and the empty one.
    ASSERT_EQ(alone.reads, size_t(count + count / 2 + 2));
    EXPECT_EQ(ahead.questions, alone.questions);
    EXPECT_FALSE(alone.errors.empty());
    EXPECT_EQ(ahead.errors, alone.errors);
    EXPECT_TRUE(ahead.image == alone.image) << "other image bytes";
}
