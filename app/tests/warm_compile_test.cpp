// The warm compile: which compounds each edit makes dirty and what the
// closure over changed interfaces recompiles, the link of kept segments when
// nothing changed (in this object and from stored segments), the cold
// compile it falls back to otherwise, and the module bytes of each against a
// cold compile of the final sources.
#include "app/tests/support/compile_test_support.h"
#include "app/tests/support/compound_segments.h"
#include "app/tests/support/stored_pack.h"
#include "bench/support/generated_project.h"
#include "compiler/cache/binary_cache.h"
#include "compiler/cache/compile_inputs.h"
#include "compiler/cache/stored_digest.h"
#include "compiler/components/compiler.h"
#include "compiler/components/debug_member_variable.h"
#include "compiler/driver/warm_compile.h"
#include "compiler/link/debug_join.h"
#include "compiler/link/segment_store.h"
#include "compiler/tests/support/debug_data_compare.h"
#include "compiler/tests/support/stamped_map_drive.h"
#include "core/string/kstring_codec.h"
#include "core/tests/support/scratch_folder.h"
#include "core/tests/support/text_files.h"
#include "ide/project/drives/ide_drive.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/debug/debug_data.h"
#include "vm/object/component_type_registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using KivoTest::drivePath;
using KivoTest::moduleBody;
using KivoTest::readText;
using KivoTest::replaceInFile;
using KivoTest::writeText;

namespace fs = std::filesystem;

// A compile of the sources as they stand, with no record or store; errors
// gets its error texts.
KString coldModule(const fs::path& main, std::vector<std::string>* errors = nullptr)
{
    Helium::Compiler compiler;
    const KString module = compiler.compile(drivePath(main));
    if (errors)
        *errors = KivoTest::errorTexts(compiler.errors());
    return module;
}

std::vector<std::string> errorTexts(const Helium::WarmResult& result)
{
    return KivoTest::errorTexts(result.errors);
}

// The qualified names (the part after the file's "#") of compounds.
std::set<std::string> qualified(const std::vector<KString>& names)
{
    std::set<std::string> out;
    for (const KString& name : names) {
        const std::string text = name.toUtf8().toStdString();
        out.insert(text.substr(text.find('#') + 1));
    }
    return out;
}

// Files older than the racy margin: a stamp then decides without a read.
void ageBeyondTheRacyMargin()
{
    std::this_thread::sleep_for(std::chrono::nanoseconds(Helium::RacyMarginNs + 100000000));
}

class WarmCompileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BuiltinComponentTypes::install();
        ComponentTypeRegistry::registerBuiltins();
        KivoIDEDrive::shared()->retain();
    }
    void TearDown() override
    {
        KivoIDEDrive::shared()->release();
        if (!root.empty())
            fs::remove_all(root);
    }
    fs::path generated(const char* name, int files)
    {
        root = KivoTest::scratchFolder(name);
        const fs::path project = fs::path(root) / "project";
        fs::create_directories(project);
        for (const auto& [file, text] : BenchProject::projectFiles(files, 20, 4))
            writeText(project / file, text);
        return project;
    }
    // A scratch project of the given files beside a Main.kivo that holds a C1
    // and a C2, aged beyond the racy margin of the drive's stamps; returns
    // its folder.
    fs::path stampedProject(const char* name, const char* c1, const char* c2, const char* other)
    {
        root = KivoTest::scratchFolder(name);
        const fs::path project = fs::path(root) / "project";
        fs::create_directories(project);
        writeText(project / "Main.kivo", "Item {\n    C1 { }\n    C2 { }\n}\n");
        writeText(project / "C1.kivo", c1);
        writeText(project / "C2.kivo", c2);
        writeText(project / "Other.kivo", other);
        ageBeyondTheRacyMargin();
        return project;
    }
    // C2's method body is what the notices' tests edit; C1 imports Other.
    fs::path noticedProject(const char* name)
    {
        return stampedProject(name, "Item {\n    property Other o: Other { }\n    property Int m: 1\n}\n",
            "Item {\n    property Int n: 1\n    function f() -> Int {\n        return n + 10\n    }\n}\n",
            "Item {\n    property Int marked: 1\n}\n");
    }
    std::string root;
};

// Each edit's dirty compounds (their own file's text or loader answers
// changed), what the closure over changed interfaces recompiles (the dirty
// compounds, then the importers of those whose interface changed), and the
// module of the link of those with the kept segments against a cold
// compile.
TEST_F(WarmCompileTest, EachEditMakesDirtyWhatItChangedAndGivesTheColdBytes)
{
    const fs::path project = generated("warm_edits", 6);
    const fs::path main = project / "Main.kivo";
    Helium::WarmCompile warm(false);
    Helium::WarmResult first = warm.compile(drivePath(main));
    ASSERT_FALSE(first.module.isEmpty());
    EXPECT_FALSE(first.linked);
    EXPECT_EQ(first.coldReason, KString("no build record"));

    struct Edit {
        const char* what;
        const char* file; // to write (from "" and to "": the same bytes)
        const char* from;
        const char* to;
        std::set<std::string> dirty;
        std::set<std::string> recompile;
        bool linked;
    };
    const Edit edits[] = {
        {"a touch", "C3.kivo", "", "", {}, {}, true},
        {"a constant inside a function body", "C3.kivo", " + 1\n        }\n        return total",
            " + 2\n        }\n        return total", {"C3.C3"}, {"C3.C3"}, true},
        {"a property's type", "C3.kivo", "property Int b0: ", "property Float b0: ", {"C3.C3"}, {"C3.C3", "Main.Main"},
            true},
        {"a child of a built-in type", "C2.kivo", "    property Int a: 2\n",
            "    property Int a: 2\n    Rectangle { }\n", {"C2.C2"}, {"C2.C2", "Main.Main"}, true},
        {"the edit undone in the importer's view", "C2.kivo", "    Rectangle { }\n", "", {"C2.C2"},
            {"C2.C2", "Main.Main"}, true},
        {"nothing changed since", "C4.kivo", "", "", {}, {}, true},
    };
    for (const Edit& edit : edits) {
        if (*edit.from)
            ASSERT_TRUE(replaceInFile(project / edit.file, edit.from, edit.to)) << edit.what;
        else
            writeText(project / edit.file, readText(project / edit.file));
        const Helium::WarmResult result = warm.compile(drivePath(main));
        ASSERT_FALSE(result.module.isEmpty()) << edit.what;
        EXPECT_EQ(moduleBody(result.module), moduleBody(coldModule(main))) << edit.what;
        EXPECT_EQ(result.linked, edit.linked) << edit.what << ": " << result.coldReason.toUtf8().toStdString();
        EXPECT_EQ(qualified(result.dirty), edit.dirty) << edit.what;
        EXPECT_EQ(qualified(result.recompile), edit.recompile) << edit.what;
        // The recompiled segments are taken from the sub-compile, the others
        // are the kept ones; a generated component imports no compound, so
        // only Main's recompile compiles any (all of them) for context.
        EXPECT_EQ(result.segmentsCompiled, edit.recompile.size()) << edit.what;
        EXPECT_EQ(result.segmentsLinked, 7u - edit.recompile.size()) << edit.what;
        EXPECT_EQ(result.compiledForContext, edit.recompile.count("Main.Main") ? 7u - edit.recompile.size() : 0u)
            << edit.what;
        EXPECT_EQ(result.subCompiles, edit.recompile.size()) << edit.what;
    }
}

// Files added, removed and renamed, each edit then undone: the compounds
// recompiled are those of the files whose loader answers changed, of the
// files new to the load and the importers of changed interfaces, in the new
// load's compile order; a file no name resolves to recompiles nothing; an
// edit that leaves a name unresolved reports the cold errors and its undoing
// is a hit.
TEST_F(WarmCompileTest, AddedRemovedAndRenamedFilesRecompileWhatNamesThem)
{
    root = KivoTest::scratchFolder("warm_files");
    const fs::path project = fs::path(root) / "project";
    fs::create_directories(project);
    const fs::path main = project / "Main.kivo";
    writeText(main, "Item {\n    C1 { }\n    C2 { }\n}\n");
    writeText(project / "C1.kivo", "Item {\n    property Other o: Other { }\n}\n");
    writeText(project / "C2.kivo", "Item {\n    Rectangle { }\n}\n");
    const std::string other = "Item {\n    property Int marked: 1\n}\n";
    writeText(project / "Other.kivo", other);
    Helium::WarmCompile warm(false);
    const Helium::WarmResult first = warm.compile(drivePath(main));
    ASSERT_FALSE(first.module.isEmpty()) << ::testing::PrintToString(errorTexts(first));

    auto renameOther = [&](const char* to, bool uses) {
        fs::rename(project / "Other.kivo", project / (std::string(to) + ".kivo"));
        if (uses) {
            ASSERT_TRUE(
                replaceInFile(project / "C1.kivo", "Other o: Other", std::string(to) + " o: " + std::string(to)));
        }
    };
    auto renameBack = [&](const char* from, bool uses) {
        fs::rename(project / (std::string(from) + ".kivo"), project / "Other.kivo");
        if (uses) {
            ASSERT_TRUE(
                replaceInFile(project / "C1.kivo", std::string(from) + " o: " + std::string(from), "Other o: Other"));
        }
    };
    struct Change {
        const char* what;
        std::function<void()> apply;
        std::function<void()> undo;
        std::set<std::string> recompile; // empty with errors: the cold errors
        std::set<std::string> undone; // what undoing recompiles
        bool errors;
    };
    const Change changes[] = {
        // The built-in type comes first: no answer changes.
        {"a file no name resolves to",
            [&] { writeText(project / "Rectangle.kivo", "Item {\n    property Int shadowed: 1\n}\n"); },
            [&] { fs::remove(project / "Rectangle.kivo"); }, {}, {}, false},
        // C1's names are looked for as "C1.<name>.kivo" first; C1's
        // instance, which Main copies, holds the nearer one now. "Other.kivo"
        // is no longer loaded: undoing compiles it as a file new to the
        // record.
        {"a file the name now resolves to",
            [&] { writeText(project / "C1.Other.kivo", "Item {\n    property Int nearer: 1\n}\n"); },
            [&] { fs::remove(project / "C1.Other.kivo"); }, {"C1.C1", "C1.Other.C1.Other", "Main.Main"},
            {"C1.C1", "Other.Other", "Main.Main"}, false},
        {"a file where a name was missing",
            [&] {
                ASSERT_TRUE(replaceInFile(project / "C2.kivo", "    Rectangle { }\n", "    Later { }\n"));
                std::vector<std::string> errors;
                EXPECT_TRUE(coldModule(main, &errors).isEmpty());
                const Helium::WarmResult missing = warm.compile(drivePath(main));
                EXPECT_TRUE(missing.module.isEmpty());
                EXPECT_EQ(errorTexts(missing), errors);
                writeText(project / "Later.kivo", other);
            },
            [&] {
                fs::remove(project / "Later.kivo");
                ASSERT_TRUE(replaceInFile(project / "C2.kivo", "    Later { }\n", "    Rectangle { }\n"));
            },
            {"C2.C2", "Later.Later", "Main.Main"}, {"C2.C2", "Main.Main"}, false},
        {"a named file removed", [&] { fs::remove(project / "Other.kivo"); },
            [&] { writeText(project / "Other.kivo", other); }, {}, {}, true},
        {"a file renamed with its uses", [&] { renameOther("Renamed", true); }, [&] { renameBack("Renamed", true); },
            {"C1.C1", "Renamed.Renamed", "Main.Main"}, {"C1.C1", "Other.Other", "Main.Main"}, false},
        {"a file renamed without its uses", [&] { renameOther("Renamed", false); },
            [&] { renameBack("Renamed", false); }, {}, {}, true},
    };
    for (const Change& change : changes) {
        for (const bool undoing : {false, true}) {
            const std::string what = std::string(change.what) + (undoing ? ", undone" : "");
            (undoing ? change.undo : change.apply)();
            std::vector<std::string> coldErrors;
            const std::string cold = moduleBody(coldModule(main, &coldErrors));
            const Helium::WarmResult result = warm.compile(drivePath(main));
            EXPECT_EQ(moduleBody(result.module), cold) << what;
            EXPECT_EQ(errorTexts(result), coldErrors) << what;
            if (change.errors && !undoing) {
                EXPECT_FALSE(coldErrors.empty()) << what;
                continue;
            }
            EXPECT_TRUE(result.linked) << what << ": " << result.coldReason.toUtf8().toStdString();
            const std::set<std::string>& recompile = undoing ? change.undone : change.recompile;
            EXPECT_EQ(qualified(result.recompile), recompile) << what;
            EXPECT_EQ(result.segmentsCompiled, recompile.size()) << what;
            ASSERT_NE(warm.lastRecord(), nullptr);
            EXPECT_EQ(result.segmentsLinked + result.segmentsCompiled, warm.lastRecord()->compounds.size()) << what;
        }
    }
}

// A broken edit reports the cold compile's errors and keeps the last good
// record and segments: undoing it links them again.
TEST_F(WarmCompileTest, ABrokenEditReportsTheColdErrorsAndUndoingItIsAHit)
{
    const fs::path project = generated("warm_broken", 4);
    const fs::path main = project / "Main.kivo";
    Helium::WarmCompile warm(false);
    const KString good = warm.compile(drivePath(main)).module;
    ASSERT_FALSE(good.isEmpty());
    const std::string text = readText(project / "C2.kivo");
    ASSERT_TRUE(replaceInFile(project / "C2.kivo", "property Int a: 2", "property Int a: \"two\""));
    const Helium::WarmResult broken = warm.compile(drivePath(main));
    std::vector<std::string> coldErrors;
    EXPECT_TRUE(coldModule(main, &coldErrors).isEmpty());
    EXPECT_TRUE(broken.module.isEmpty());
    EXPECT_FALSE(coldErrors.empty());
    EXPECT_EQ(errorTexts(broken), coldErrors);
    EXPECT_EQ(broken.coldReason, KString("the edit has errors"));
    writeText(project / "C2.kivo", text);
    const Helium::WarmResult undone = warm.compile(drivePath(main));
    EXPECT_TRUE(undone.linked) << undone.coldReason.toUtf8().toStdString();
    EXPECT_EQ(moduleBody(undone.module), moduleBody(good));
}

// The settings a caller gives: a record made with other options is not
// linked from (the options reach every compile: the module is a plain
// compile's with them); a cancelled compile gives nothing and keeps the
// record; debug data makes a record of its own.
TEST_F(WarmCompileTest, OtherOptionsCancellingAndDebugDataKeepTheRecordRight)
{
    const fs::path project = generated("warm_settings", 4);
    const fs::path main = project / "Main.kivo";
    Helium::WarmCompile warm(false);
    ASSERT_FALSE(warm.compile(drivePath(main)).module.isEmpty());
    const uint32_t options = 0; // without the default's integer enumerations
    auto plainModule = [&](uint32_t bits) {
        Helium::Compiler compiler;
        compiler.setOptions(bits);
        return compiler.compile(drivePath(main));
    };
    Helium::WarmSettings other;
    other.options = options;
    const Helium::WarmResult first = warm.compile(drivePath(main), other);
    EXPECT_FALSE(first.linked);
    EXPECT_EQ(first.coldReason, KString("the record is of another link digest"));
    EXPECT_TRUE(moduleBody(first.module) == moduleBody(plainModule(options)));
    EXPECT_EQ(first.mainName, KString("Main"));

    ASSERT_TRUE(replaceInFile(
        project / "C2.kivo", " + 1\n        }\n        return total", " + 2\n        }\n        return total"));
    Helium::WarmSettings cancelled = other;
    cancelled.cancel = std::make_shared<std::atomic<uint8_t>>(1);
    const Helium::WarmResult stopped = warm.compile(drivePath(main), cancelled);
    EXPECT_TRUE(stopped.module.isEmpty());
    EXPECT_TRUE(stopped.errors.empty());

    // The record is still the one the options made before the edit.
    const Helium::WarmResult edited = warm.compile(drivePath(main), other);
    EXPECT_TRUE(edited.linked) << edited.coldReason.toUtf8().toStdString();
    EXPECT_EQ(edited.segmentsCompiled, 1u);
    EXPECT_EQ(edited.mainName, KString("Main"));
    EXPECT_TRUE(moduleBody(edited.module) == moduleBody(plainModule(options)));

    // Debug data makes a record of its own, which a compile without it
    // does not link from, nor it from one made without (that record kept no
    // debug records).
    Helium::Debug::Data debug(KString("warm"));
    Helium::WarmSettings withDebug = other;
    withDebug.debugData = &debug;
    const Helium::WarmResult debugged = warm.compile(drivePath(main), withDebug);
    EXPECT_FALSE(debugged.linked);
    EXPECT_EQ(debugged.coldReason, KString("no debug records kept"));
    EXPECT_EQ(debug.moduleData(), debugged.module);
    EXPECT_GT(debug.sourceFiles().size(), 0u);
    const Helium::WarmResult back = warm.compile(drivePath(main));
    EXPECT_EQ(back.coldReason, KString("the record is of another link digest"));
    EXPECT_TRUE(moduleBody(back.module) == moduleBody(coldModule(main)));
}

// Extra units, as the environment gives every component file of its
// project: roots of the record beside the main file. A body edit inside one,
// in a file only one of them reaches, in a file the main file reaches too or
// in the main file recompiles that one segment; another list is decided by a
// whole load; every module and error list is a cold compile's with the same
// extra units.
TEST_F(WarmCompileTest, ExtraUnitsAreRootsOfTheRecordAndEveryEditGivesTheColdBytes)
{
    const fs::path project = generated("warm_extras", 3);
    for (const char* name : {"E1", "Helper", "E3"}) {
        const BenchProject::ComponentFile file = BenchProject::componentFile(name, 6, 2);
        writeText(project / (std::string(name) + ".kivo"), file.kivo);
        writeText(project / (std::string(name) + ".states.kivo"), file.states);
    }
    const std::string e1 = readText(project / "E1.kivo");
    writeText(project / "E2.kivo", "Item {\n    property Helper h: Helper { }\n}\n");
    const fs::path main = project / "Main.kivo";
    auto paths = [&](std::initializer_list<const char*> names) {
        std::vector<KString> out;
        for (const char* name : names)
            out.push_back(drivePath(project / name).path());
        return out;
    };
    // The main file and a file it reaches are extra units too, as in the
    // environment; Helper.kivo is reached only through E2.
    const std::vector<KString> usual = paths({"C1.kivo", "E1.kivo", "E2.kivo", "Main.kivo"});
    const std::vector<KString> added = paths({"C1.kivo", "E1.kivo", "E2.kivo", "Main.kivo", "E3.kivo"});
    const std::vector<KString> reordered = paths({"E2.kivo", "C1.kivo", "E1.kivo", "Main.kivo", "E3.kivo"});
    const std::vector<KString> withMissing = paths({"C1.kivo", "E1.kivo", "E2.kivo", "Main.kivo", "E4.kivo"});
    auto coldWith = [&](const std::vector<KString>& extras, std::vector<std::string>& errors) {
        Helium::Compiler compiler;
        for (const KString& extra : extras)
            compiler.addExtraUnit(extra);
        const KString module = compiler.compile(drivePath(main));
        errors = KivoTest::errorTexts(compiler.errors());
        return module;
    };
    constexpr const char* Body = " + 1\n        }\n        return total";
    constexpr const char* Edited = " + 2\n        }\n        return total";

    Helium::WarmCompile warm(false);
    Helium::WarmSettings settings;
    settings.extraUnits = usual;
    const Helium::WarmResult first = warm.compile(drivePath(main), settings);
    ASSERT_FALSE(first.module.isEmpty()) << ::testing::PrintToString(errorTexts(first));
    ASSERT_NE(warm.lastRecord(), nullptr);
    EXPECT_EQ(warm.lastRecord()->extraUnits, usual);
    EXPECT_NE(warm.lastRecord()->file(drivePath(project / "Helper.kivo").path()), nullptr);

    struct Step {
        const char* what;
        std::function<void()> apply;
        const std::vector<KString>* extras;
        bool linked;
        std::set<std::string> recompile; // when linked
    };
    const Step steps[] = {
        {"nothing changed", [] {}, &usual, true, {}},
        {"a body edit inside an extra unit", [&] { ASSERT_TRUE(replaceInFile(project / "E1.kivo", Body, Edited)); },
            &usual, true, {"E1.E1"}},
        {"a body edit in a file only an extra unit reaches",
            [&] { ASSERT_TRUE(replaceInFile(project / "Helper.kivo", Body, Edited)); }, &usual, true,
            {"Helper.Helper"}},
        {"a body edit in a file the main file reaches",
            [&] { ASSERT_TRUE(replaceInFile(project / "C1.kivo", Body, Edited)); }, &usual, true, {"C1.C1"}},
        {"an edit in the main file", [&] { ASSERT_TRUE(replaceInFile(main, "c0: C0 { }", "c0: C0 { a: 5 }")); }, &usual,
            true, {"Main.Main"}},
        {"an extra unit added to the list", [] {}, &added, true, {"E3.E3"}},
        {"the list in another order", [] {}, &reordered, false, {}},
        {"an extra unit removed from the list", [] {}, &usual, false, {}},
        {"an extra unit's file deleted", [&] { fs::remove(project / "E1.kivo"); }, &usual, true, {"E1.E1"}},
        {"the file back", [&] { writeText(project / "E1.kivo", e1); }, &usual, true, {"E1.E1"}},
        {"an extra unit with no file", [] {}, &withMissing, true, {"E4.E4"}},
        {"its file written",
            [&] {
                const BenchProject::ComponentFile file = BenchProject::componentFile("E4", 4, 2);
                writeText(project / "E4.kivo", file.kivo);
                writeText(project / "E4.states.kivo", file.states);
            },
            &withMissing, true, {"E4.E4"}},
        {"a broken edit inside an extra unit",
            [&] { ASSERT_TRUE(replaceInFile(project / "E1.kivo", "property Int a: 2", "property Int a: \"two\"")); },
            &withMissing, false, {}},
        {"the broken edit undone", [&] { writeText(project / "E1.kivo", e1); }, &withMissing, true, {}},
    };
    for (const Step& step : steps) {
        step.apply();
        settings.extraUnits = *step.extras;
        std::vector<std::string> coldErrors;
        const KString cold = coldWith(*step.extras, coldErrors);
        const Helium::WarmResult result = warm.compile(drivePath(main), settings);
        EXPECT_EQ(moduleBody(result.module), moduleBody(cold)) << step.what;
        EXPECT_EQ(errorTexts(result), coldErrors) << step.what;
        EXPECT_EQ(result.linked, step.linked) << step.what << ": " << result.coldReason.toUtf8().toStdString();
        if (result.linked) {
            EXPECT_EQ(qualified(result.recompile), step.recompile) << step.what;
            EXPECT_EQ(result.segmentsCompiled, step.recompile.size()) << step.what;
        }
        // A body edit loads what the edited file needs, not every extra unit.
        if (std::string_view(step.what).starts_with("a body edit")) {
            EXPECT_TRUE(result.subLoaded && result.filesLoaded == 2) << step.what << ": " << result.filesLoaded;
        }
    }
}

// Another compiler object (a new process's state: nothing in memory) links
// the stored record and segments; a damaged segment or record is dropped with
// one line and the project compiles cold, to the same bytes.
TEST_F(WarmCompileTest, StoredSegmentsLinkInAFreshCompilerAndDamageCompilesCold)
{
    const fs::path project = generated("warm_stored", 5);
    const fs::path main = project / "Main.kivo";
    const KString path = KString::fromUtf8(main.string());
    fs::remove(Helium::WarmCompile::recordPath(path).toUtf8().toStdString());
    const std::string cold = moduleBody(coldModule(main));
    {
        Helium::WarmCompile writer(true);
        ASSERT_EQ(moduleBody(writer.compile(drivePath(main)).module), cold);
        ASSERT_NE(writer.lastRecord(), nullptr);
    }
    Helium::BuildRecord record;
    {
        Helium::WarmCompile reader(true);
        const Helium::WarmResult result = reader.compile(drivePath(main));
        EXPECT_TRUE(result.linked) << result.coldReason.toUtf8().toStdString();
        EXPECT_EQ(result.segmentsLinked, 6u);
        EXPECT_EQ(moduleBody(result.module), cold);
        record = *reader.lastRecord();
    }
    // A body edit sub-compiled by one object is linked by the next from the
    // segment and record it stored.
    ASSERT_TRUE(replaceInFile(
        project / "C1.kivo", " + 1\n        }\n        return total", " + 5\n        }\n        return total"));
    const std::string edited = moduleBody(coldModule(main));
    {
        Helium::WarmCompile writer(true);
        const Helium::WarmResult result = writer.compile(drivePath(main));
        EXPECT_TRUE(result.linked) << result.coldReason.toUtf8().toStdString();
        EXPECT_EQ(result.segmentsCompiled, 1u);
        EXPECT_EQ(moduleBody(result.module), edited);
    }
    {
        Helium::WarmCompile reader(true);
        const Helium::WarmResult result = reader.compile(drivePath(main));
        EXPECT_TRUE(result.linked) << result.coldReason.toUtf8().toStdString();
        EXPECT_EQ(result.segmentsLinked, 6u);
        EXPECT_EQ(moduleBody(result.module), edited);
    }
    ASSERT_TRUE(replaceInFile(
        project / "C1.kivo", " + 5\n        }\n        return total", " + 1\n        }\n        return total"));
    {
        Helium::WarmCompile writer(true);
        ASSERT_EQ(moduleBody(writer.compile(drivePath(main)).module), cold);
        record = *writer.lastRecord();
    }
    // One compound's stored segment damaged, in the cold compile's pack.
    const std::string packFile = Helium::WarmCompile::packPath(path).toUtf8().toStdString();
    std::string bytes = readText(packFile);
    bool found = false;
    for (const KivoTest::PackForm& form : KivoTest::packForms(bytes)) {
        if (form.key == record.compounds[2].inputKey) {
            bytes[form.offset + form.bytes.size() / 2] ^= 0x20;
            found = true;
        }
    }
    ASSERT_TRUE(found);
    writeText(packFile, bytes);
    {
        Helium::WarmCompile reader(true);
        const Helium::WarmResult result = reader.compile(drivePath(main));
        EXPECT_FALSE(result.linked);
        EXPECT_EQ(result.coldReason, KString("a kept segment is missing: ") + record.compounds[2].name);
        EXPECT_EQ(moduleBody(result.module), cold);
    }
    // The record itself damaged or cut short.
    const std::string recordFile = Helium::WarmCompile::recordPath(path).toUtf8().toStdString();
    const std::string stored = readText(recordFile);
    const std::string damaged[] = {stored.substr(0, stored.size() / 2), std::string(stored).replace(9, 1, "\x7f")};
    for (const std::string& form : damaged) {
        writeText(recordFile, form);
        Helium::WarmCompile reader(true);
        const Helium::WarmResult result = reader.compile(drivePath(main));
        EXPECT_FALSE(result.linked);
        EXPECT_EQ(result.coldReason, KString("no build record"));
        EXPECT_EQ(moduleBody(result.module), cold);
    }
}

// A record read ahead by the caller (the command line reads it beside the
// manifest's replay) is what the next compile of its path takes instead of
// the file: read before the file was there, it is no record, and a read of
// another project's record is left for the compile's own read.
TEST_F(WarmCompileTest, ARecordReadAheadIsTakenOnlyByACompileOfItsPath)
{
    const fs::path project = generated("warm_read_ahead", 5);
    const fs::path main = project / "Main.kivo";
    const KString path = KString::fromUtf8(main.string());
    fs::remove(Helium::WarmCompile::recordPath(path).toUtf8().toStdString());
    const std::string cold = moduleBody(coldModule(main));
    Helium::WarmCompile::RecordRead before = Helium::WarmCompile::readRecord(path);
    EXPECT_FALSE(before.found);
    {
        Helium::WarmCompile writer(true);
        ASSERT_EQ(moduleBody(writer.compile(drivePath(main)).module), cold);
    }
    {
        Helium::WarmCompile reader(true);
        reader.takeRecordRead(std::move(before));
        const Helium::WarmResult result = reader.compile(drivePath(main));
        EXPECT_FALSE(result.linked);
        EXPECT_EQ(result.coldReason, KString("no build record"));
        EXPECT_EQ(moduleBody(result.module), cold);
    }
    const KString other = KString::fromUtf8((project / "Other.kivo").string());
    {
        Helium::WarmCompile reader(true);
        reader.takeRecordRead(Helium::WarmCompile::readRecord(other));
        const Helium::WarmResult result = reader.compile(drivePath(main));
        EXPECT_TRUE(result.linked) << result.coldReason.toUtf8().toStdString();
        EXPECT_EQ(moduleBody(result.module), cold);
    }
    {
        Helium::WarmCompile reader(true);
        Helium::WarmCompile::RecordRead read = Helium::WarmCompile::readRecord(path);
        EXPECT_TRUE(read.found && read.record);
        reader.takeRecordRead(std::move(read));
        const Helium::WarmResult result = reader.compile(drivePath(main));
        EXPECT_TRUE(result.linked) << result.coldReason.toUtf8().toStdString();
        EXPECT_EQ(moduleBody(result.module), cold);
    }
}

// A caller that keeps nothing (a new process each compile through the
// module cache) stores its link's layout, and the next one links over the
// module cache's payload, the last linked image: no compound segment read
// for an unchanged project or a body edit, and the cold bytes; such an edit
// leaves the layout file as it was. An edit that moves a segment's layout,
// a damaged, stale or foreign link or layout file, a layout file that is
// not the one the link file names, and a damaged, cut or foreign module
// payload link whole from the stored segments to the same bytes, and the
// next compile links over its own.
TEST_F(WarmCompileTest, ANewProcessLinksOverTheModuleCachesPayload)
{
    const fs::path project = generated("warm_stored_link", 5);
    const fs::path main = project / "Main.kivo";
    const KString path = KString::fromUtf8(main.string());
    const KString nameKey = Helium::moduleCacheNameKey(path);
    const std::string linkFile = Helium::WarmCompile::linkPath(path).toUtf8().toStdString();
    const std::string layoutFile = Helium::WarmCompile::layoutPath(path).toUtf8().toStdString();
    const std::string moduleFile = Helium::binaryCachePath(nameKey).toUtf8().toStdString();
    fs::remove(Helium::WarmCompile::recordPath(path).toUtf8().toStdString());
    fs::remove(linkFile);
    fs::remove(layoutFile);
    fs::remove(moduleFile);
    // One process's compile: what it linked, and how many segments it read;
    // its module stored as the command line stores it.
    auto store = [&](const KString& module) {
        ASSERT_TRUE(Helium::storeBinaryCache(nameKey, KString::fromLatin1(std::string(32, 'k')), module));
    };
    auto process = [&](size_t loaded, size_t compiled, const std::string& expected, const std::string& what) {
        Helium::WarmCompile warm(true);
        warm.setReleasesUnits(true);
        const Helium::WarmResult result = warm.compile(drivePath(main));
        EXPECT_TRUE(result.linked) << what << ": " << result.coldReason.toUtf8().toStdString();
        EXPECT_EQ(result.segmentsLoaded, loaded) << what;
        EXPECT_EQ(result.segmentsCompiled, compiled) << what;
        EXPECT_TRUE(moduleBody(result.module) == expected) << what << ": not the cold bytes";
        // Written beside the module's digest, by the time the module is
        // stored.
        store(result.module);
        EXPECT_TRUE(fs::exists(linkFile)) << what;
        EXPECT_TRUE(fs::exists(layoutFile)) << what;
    };
    const std::string cold = moduleBody(coldModule(main));
    {
        Helium::WarmCompile first(true);
        first.setReleasesUnits(true);
        const KString module = first.compile(drivePath(main)).module;
        ASSERT_EQ(moduleBody(module), cold);
        EXPECT_TRUE(fs::exists(linkFile)) << "a cold compile stores its link's layout";
        store(module);
    }
    process(0, 0, cold, "unchanged after the cold compile");
    const std::string unchangedLink = readText(linkFile);
    // A file put in place by a rename is another inode.
    auto inodeOf = [](const std::string& file) {
        struct stat info { };
        return ::stat(file.c_str(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    const ino_t layoutWritten = inodeOf(layoutFile);

    const char* body = " + 1\n        }\n        return total";
    ASSERT_TRUE(replaceInFile(project / "C1.kivo", body, " + 5\n        }\n        return total"));
    const std::string edited = moduleBody(coldModule(main));
    process(0, 1, edited, "a body edit");
    process(0, 0, edited, "unchanged after the edit");
    EXPECT_EQ(inodeOf(layoutFile), layoutWritten) << "the layout file written again";
    const std::string editedLink = readText(linkFile);
    const std::string editedLayout = readText(layoutFile);
    const std::string editedModule = readText(moduleFile);

    // Longer code: C1's pieces move, so every other segment is read and the
    // module linked whole.
    ASSERT_TRUE(replaceInFile(
        project / "C1.kivo", " + 5\n        }\n        return total", " + 5 + n * n\n        }\n        return total"));
    const std::string longer = moduleBody(coldModule(main));
    process(5, 1, longer, "an edit that moves C1's layout");
    process(0, 0, longer, "unchanged after the layout edit");
    const std::string longerLayout = readText(layoutFile);
    EXPECT_NE(longerLayout, editedLayout);
    ASSERT_TRUE(replaceInFile(
        project / "C1.kivo", " + 5 + n * n\n        }\n        return total", " + 5\n        }\n        return total"));
    process(5, 1, edited, "the layout edit undone");

    // The layout file of another project of other compounds.
    const fs::path other = project / "other";
    fs::create_directories(other);
    for (const auto& [file, text] : BenchProject::projectFiles(3, 20, 4))
        writeText(other / file, text);
    const KString otherPath = KString::fromUtf8((other / "Main.kivo").string());
    {
        Helium::WarmCompile cold(true);
        cold.setReleasesUnits(true);
        ASSERT_FALSE(cold.compile(drivePath(other / "Main.kivo")).module.isEmpty());
    }
    const std::string foreign = readText(Helium::WarmCompile::linkPath(otherPath).toUtf8().toStdString());
    ASSERT_FALSE(foreign.empty());
    // A byte changed and the check made right.
    auto rechecked = [](std::string bytes, size_t at) {
        bytes[at] ^= 1;
        const Helium::SegmentDigest check =
            Helium::storedSegmentDigestOf(std::string_view(bytes).substr(0, bytes.size() - 16));
        bytes.replace(bytes.size() - 16, 16, reinterpret_cast<const char*>(check.data()), 16);
        return bytes;
    };
    auto flipped = [](std::string bytes, size_t at) {
        bytes[at] ^= 0x10;
        return bytes;
    };
    // The module file: 104 header bytes (build, content key, digest), then the
    // payload.
    std::string otherBuildModule = editedModule;
    otherBuildModule[3] ^= 1;
    struct Stored {
        const char* what;
        std::string link;
        std::string module;
        std::string layout; // none: the edit's
    };
    const Stored forms[] = {
        {"a flipped byte", flipped(editedLink, editedLink.size() / 2), editedModule, {}},
        {"cut short", editedLink.substr(0, editedLink.size() - 100), editedModule, {}},
        {"cut to its header", editedLink.substr(0, 30), editedModule, {}},
        {"another build's", rechecked(editedLink, 12), editedModule, {}},
        {"a layout of another size", rechecked(editedLink, editedLink.size() - 20), editedModule, {}},
        {"another project's", foreign, editedModule, {}},
        // The layout of the module before the body edit.
        {"stale", unchangedLink, editedModule, {}},
        {"a payload byte flipped", editedLink, flipped(editedModule, editedModule.size() / 2), {}},
        {"the payload cut short", editedLink, editedModule.substr(0, editedModule.size() - 100), {}},
        {"the module another build's", editedLink, otherBuildModule, {}},
        {"no module", editedLink, std::string(), {}},
        {"a layout byte flipped", editedLink, editedModule, flipped(editedLayout, editedLayout.size() / 2)},
        {"the layout cut short", editedLink, editedModule, editedLayout.substr(0, editedLayout.size() - 100)},
        // Another process's layout put in place between the two files.
        {"a layout the link file does not name", editedLink, editedModule, longerLayout},
        {"no layout file", editedLink, editedModule, "-"},
    };
    for (const Stored& form : forms) {
        writeText(linkFile, form.link);
        if (form.layout == "-")
            fs::remove(layoutFile);
        else
            writeText(layoutFile, form.layout.empty() ? editedLayout : form.layout);
        if (form.module.empty())
            fs::remove(moduleFile);
        else
            writeText(moduleFile, form.module);
        process(6, 0, edited, form.what);
        process(0, 0, edited, std::string(form.what) + ", then stored again");
    }
}

// One edit inside a function body of a generated project compiles that
// compound's segment and the compounds it imports for context, and links
// them with the kept segments to the cold bytes.
TEST_F(WarmCompileTest, ABodyEditOfAGeneratedProjectCompilesOneSegment)
{
    for (const int files : {100, 500}) {
        const fs::path project = generated(files == 100 ? "warm_body_100" : "warm_body_500", files);
        const fs::path main = project / "Main.kivo";
        Helium::WarmCompile warm(false);
        ASSERT_FALSE(warm.compile(drivePath(main)).module.isEmpty()) << files;
        for (const char* file : {"C7.kivo", "C42.kivo"}) {
            ASSERT_TRUE(replaceInFile(
                project / file, " + 1\n        }\n        return total", " + 3\n        }\n        return total"))
                << file;
            const Helium::WarmResult result = warm.compile(drivePath(main));
            EXPECT_TRUE(result.linked) << files << " " << file << ": " << result.coldReason.toUtf8().toStdString();
            EXPECT_EQ(result.segmentsCompiled, 1u) << files << " " << file;
            // A generated component imports no other compound.
            EXPECT_EQ(result.compiledForContext, 0u) << files << " " << file;
            EXPECT_EQ(result.segmentsLinked, size_t(files)) << files << " " << file;
            // The drive's answers show the one file changed: the sub-compile
            // loads it and the main file, nothing else.
            EXPECT_TRUE(result.subLoaded) << files << " " << file;
            EXPECT_EQ(result.filesLoaded, 2u) << files << " " << file;
            EXPECT_EQ(moduleBody(result.module), moduleBody(coldModule(main))) << files << " " << file;
        }
        fs::remove_all(root);
        root.clear();
    }
}

// The warm compile's deciding load is kept for the compile: a compile that
// goes on from a kept load gives a whole compile's bytes, the load takes no
// compile serial of its own, and it serves no compile of another path.
TEST_F(WarmCompileTest, ACompileGoesOnFromAKeptLoad)
{
    const fs::path project = generated("warm_kept_load", 6);
    const fs::path main = project / "Main.kivo";
    auto serialOf = [](const KString& module) {
        uint32_t serial = 0;
        if (module.length() >= 4)
            std::memcpy(&serial, module.constData(), 4);
        return serial;
    };
    Helium::Compiler loaded;
    ASSERT_NE(loaded.loadForCompile(drivePath(main)), nullptr);
    const KString whole = coldModule(main);
    ASSERT_FALSE(whole.isEmpty());
    const KString goneOn = loaded.compile(drivePath(main));
    EXPECT_TRUE(loaded.errors().empty());
    EXPECT_EQ(serialOf(goneOn), serialOf(whole) + 1);
    EXPECT_EQ(moduleBody(goneOn), moduleBody(whole));

    Helium::Compiler other;
    ASSERT_NE(other.loadForCompile(drivePath(main)), nullptr);
    EXPECT_TRUE(other.compile(drivePath(project / "C1.kivo")).isEmpty());
}

// Every fixture project with a function holding a number: that number
// changed, the warm compile gives the cold bytes (sub-compiled, or cold with
// a reason when it cannot be sure).
TEST_F(WarmCompileTest, EveryFixtureBodyEditGivesTheColdBytes)
{
    root = KivoTest::scratchFolder("warm_fixture_edits");
    int edited = 0;
    int subCompiled = 0;
    int subLoaded = 0;
    std::map<std::string, int> reasons;
    std::map<std::string, int> refusals;
    for (const fs::path& fixture : KivoTest::runFixturesCompiledHere()) {
        const fs::path project = fs::path(root) / fixture.filename();
        fs::copy(fixture, project, fs::copy_options::recursive);
        const fs::path main = project / "App.kivo";
        Helium::WarmCompile warm(false);
        if (warm.compile(drivePath(main)).module.isEmpty())
            continue;
        // The first digit after "function " that stands alone as a number.
        std::vector<fs::path> sources;
        for (const auto& file : fs::recursive_directory_iterator(project)) {
            if (file.is_regular_file() && file.path().extension() == ".kivo" &&
                file.path().string().find(".states.") == std::string::npos)
                sources.push_back(file.path());
        }
        std::sort(sources.begin(), sources.end());
        bool changed = false;
        for (const fs::path& source : sources) {
            std::string text = readText(source);
            const size_t function = text.find("function ");
            if (function == std::string::npos)
                continue;
            for (size_t i = function + 9; i + 1 < text.size(); ++i) {
                const char before = text[i - 1];
                if (std::isdigit(uint8_t(text[i])) && !std::isalnum(uint8_t(before)) && before != '_' &&
                    before != '.' && !std::isalnum(uint8_t(text[i + 1])) && text[i + 1] != '.') {
                    text[i] = text[i] == '9' ? '8' : char(text[i] + 1);
                    changed = true;
                    break;
                }
            }
            if (changed) {
                writeText(source, text);
                break;
            }
        }
        if (!changed)
            continue;
        const std::string cold = moduleBody(coldModule(main));
        const Helium::WarmResult result = warm.compile(drivePath(main));
        EXPECT_EQ(moduleBody(result.module), cold) << fixture.filename();
        if (cold.empty())
            continue;
        ++edited;
        subLoaded += result.subLoaded ? 1 : 0;
        if (!result.subLoadRefusal.isEmpty())
            ++refusals[result.subLoadRefusal.toUtf8().toStdString()];
        if (result.linked)
            ++subCompiled;
        else
            ++reasons[fixture.filename().string() + ": " + result.coldReason.toUtf8().toStdString()];
    }
    std::string why;
    for (const auto& [reason, count] : reasons)
        why += std::to_string(count) + " x " + reason + "\n";
    std::string refused;
    for (const auto& [reason, count] : refusals)
        refused += std::to_string(count) + " x " + reason + "\n";
    std::printf("fixture body edits: %d, sub-compiled %d (%d loading only the edit's files); cold:\n%s"
                "loaded whole after the sub-load refused:\n%s",
        edited, subCompiled, subLoaded, why.c_str(), refused.c_str());
    EXPECT_GT(subCompiled, 0) << why;
}

// The module's static part (the static object holding every compound's
// statics, and the bindings of their initialisers) is built by the link from
// each segment's stretch and initialisers: an edit inside a static
// initialiser or a method body of a component with statics recompiles only
// the edited file's compounds (a static access through a type name makes one
// of its own in the file that writes it) and gives the cold bytes.
TEST_F(WarmCompileTest, ABodyEditBesideStaticMembersRecompilesOnlyItsFile)
{
    root = KivoTest::scratchFolder("warm_static_edits");
    const fs::path project = KivoTest::copiedRunFixture(root, "static_members", "static_members");
    const fs::path main = project / "App.kivo";
    Helium::WarmCompile warm(false);
    ASSERT_FALSE(warm.compile(drivePath(main)).module.isEmpty());
    struct Edit {
        const char* file;
        const char* from;
        const char* to;
        std::set<std::string> recompile;
    };
    const Edit edits[] = {
        // A method of the second stretch.
        {"Counter.kivo", "own = own + 1", "own = own + 2", {"Counter.Counter"}},
        // The last stretch's initialiser, beside its access to Counter's statics.
        {"Tally.kivo", "2 * 3", "2 * 4", {"Tally.Tally", "Counter@Tally:8:41.Counter@Tally:8:41"}},
        // The first stretch's initialiser.
        {"Clock.kivo", "hour: 9", "hour: 7", {"Clock.Clock"}},
        // The main file, which reads them all.
        {"App.kivo", "b.tick()\n    System", "System",
            {"App.App", "Clock@App:11:25.Clock@App:11:25", "Counter@App:11:37.Counter@App:11:37",
                "Tally@App:11:66.Tally@App:11:66"}},
    };
    for (const Edit& edit : edits) {
        ASSERT_TRUE(replaceInFile(project / edit.file, edit.from, edit.to)) << edit.file;
        const Helium::WarmResult result = warm.compile(drivePath(main));
        ASSERT_FALSE(result.module.isEmpty()) << edit.file;
        EXPECT_EQ(moduleBody(result.module), moduleBody(coldModule(main))) << edit.file;
        EXPECT_TRUE(result.linked) << edit.file << ": " << result.coldReason.toUtf8().toStdString();
        EXPECT_EQ(qualified(result.recompile), edit.recompile) << edit.file;
        EXPECT_EQ(result.segmentsCompiled, edit.recompile.size()) << edit.file;
    }
}

// A body edit's load leaves the main file unparsed until a loaded file
// names it, and then loads as it would have at the start of the load. Both
// ways give the cold bytes.
TEST_F(WarmCompileTest, TheMainFileHeldBackUnparsedLoadsWhenAnEditedFileNamesIt)
{
    root = KivoTest::scratchFolder("warm_held_main");
    const fs::path project = fs::path(root) / "project";
    fs::create_directories(project);
    const fs::path main = project / "Main.kivo";
    writeText(main, "Item {\n    C1 { }\n    C2 { }\n}\n");
    writeText(
        project / "C1.kivo", "Item {\n    property Main back\n    function f() -> Int {\n        return 1\n    }\n}\n");
    writeText(project / "C2.kivo", "Item {\n    function g() -> Int {\n        return 5\n    }\n}\n");
    Helium::WarmCompile warm(false);
    ASSERT_FALSE(warm.compile(drivePath(main)).module.isEmpty());
    const struct {
        const char* file;
        const char* from;
        const char* to;
        size_t filesLoaded;
    } edits[] = {{"C2.kivo", "return 5", "return 6", 2}, {"C1.kivo", "return 1", "return 2", 3}};
    for (const auto& edit : edits) {
        ASSERT_TRUE(replaceInFile(project / edit.file, edit.from, edit.to)) << edit.file;
        const Helium::WarmResult result = warm.compile(drivePath(main));
        ASSERT_FALSE(result.module.isEmpty()) << edit.file;
        EXPECT_TRUE(result.subLoaded) << edit.file << ": " << result.subLoadRefusal.toUtf8().toStdString();
        EXPECT_EQ(result.filesLoaded, edit.filesLoaded) << edit.file;
        EXPECT_EQ(moduleBody(result.module), moduleBody(coldModule(main))) << edit.file;
    }
}

// A property type changed in a component that another component's
// property instantiates (its instance image copied there without a word
// naming its data, so that one is no importer of it by the record): the
// other one, compiled for context, changes its interface, and is
// recompiled with its importers instead of compiling cold.
TEST_F(WarmCompileTest, APropertyTypeChangeOfAComponentInstantiatedElsewhereGivesTheColdBytes)
{
    root = KivoTest::scratchFolder("warm_instantiated");
    const fs::path project = fs::path(root) / "project";
    fs::create_directories(project);
    writeText(project / "Part.kivo", "Item {\n    property Int value: 3\n}\n");
    writeText(project / "Holder.kivo",
        "Item {\n    property Part part: Part { }\n    property String label: \"holder\"\n}\n");
    writeText(project / "App.kivo",
        "Item as app {\n    property Holder held: Holder { }\n}\n\non start {\n    System.log(app.held.label)\n}\n");
    const fs::path main = project / "App.kivo";
    Helium::WarmCompile warm(false);
    ASSERT_FALSE(warm.compile(drivePath(main)).module.isEmpty());
    ASSERT_TRUE(replaceInFile(project / "Part.kivo", "property Int value", "property Float value"));
    const Helium::WarmResult result = warm.compile(drivePath(main));
    ASSERT_FALSE(result.module.isEmpty());
    EXPECT_EQ(moduleBody(result.module), moduleBody(coldModule(main)));
    EXPECT_TRUE(result.linked) << result.coldReason.toUtf8().toStdString();
    // Holder, compiled for context, came out with another interface: it is
    // recompiled, not linked from its kept segment.
    EXPECT_EQ(qualified(result.recompile), (std::set<std::string>{"App.App", "Holder.Holder", "Part.Part"}));
}

// An edited file that names another component file than before changes the
// compile order (C5, now instantiated by C1, comes before it): the edited
// compound and its importer are recompiled and the kept segments linked at
// their new places; the new record applies to the next edit.
TEST_F(WarmCompileTest, AnEditThatChangesTheCompileOrderLinksAtTheNewPlaces)
{
    const fs::path project = generated("warm_order", 6);
    const fs::path main = project / "Main.kivo";
    Helium::WarmCompile warm(false);
    ASSERT_FALSE(warm.compile(drivePath(main)).module.isEmpty());
    ASSERT_TRUE(replaceInFile(project / "C1.kivo", "    property Int a: 2\n", "    property Int a: 2\n    C5 { }\n"));
    const Helium::WarmResult result = warm.compile(drivePath(main));
    EXPECT_TRUE(result.linked) << result.coldReason.toUtf8().toStdString();
    EXPECT_EQ(qualified(result.recompile), (std::set<std::string>{"C1.C1", "Main.Main"}));
    EXPECT_EQ(moduleBody(result.module), moduleBody(coldModule(main)));
    // A body edit in the importer is sub-compiled, C5 compiled for context.
    ASSERT_TRUE(replaceInFile(
        project / "C1.kivo", " + 1\n        }\n        return total", " + 4\n        }\n        return total"));
    const Helium::WarmResult next = warm.compile(drivePath(main));
    EXPECT_TRUE(next.linked) << next.coldReason.toUtf8().toStdString();
    EXPECT_EQ(next.segmentsCompiled, 1u);
    EXPECT_EQ(next.compiledForContext, 1u);
    EXPECT_EQ(moduleBody(next.module), moduleBody(coldModule(main)));
}

// A method parameter's type word naming another compound's meta-object (the
// segmented view's segment type) counts its distance across the compounds
// placed between: a property added to one of those moves it, so the word is
// relocated and the method's compound imports the meta-object's.
TEST_F(WarmCompileTest, ATypeWordNamingAnotherCompoundFollowsTheCompoundsBetween)
{
    root = KivoTest::scratchFolder("warm_type_word");
    const fs::path project = KivoTest::copiedRunFixture(root, "bars_segmented_view");
    const fs::path main = project / "App.kivo";
    Helium::WarmCompile warm(false);
    ASSERT_FALSE(warm.compile(drivePath(main)).module.isEmpty());
    ASSERT_TRUE(replaceInFile(
        project / "Page.kivo", "    property String name\n", "    property String name\n    property String title\n"));
    const Helium::WarmResult result = warm.compile(drivePath(main));
    EXPECT_TRUE(result.linked) << result.coldReason.toUtf8().toStdString();
    EXPECT_EQ(moduleBody(result.module), moduleBody(coldModule(main)));
}

// Words inside a composite type's block (an array or a dictionary of
// another file's component, a method's parameters) naming a meta-object, and
// those naming an enumeration's record (which the module's own piece
// holds), count from the block across the pieces placed between: the link
// sets them, so an edit of a compound between (a property, a method, a body)
// recompiles only it and its importers and gives the cold module. An added
// enumeration value grows the module's piece: a cold compile.
TEST_F(WarmCompileTest, TypeWordsInsideBlocksFollowTheCompoundsBetween)
{
    root = KivoTest::scratchFolder("warm_type_blocks");
    const fs::path project = KivoTest::copiedRunFixture(root, "type_words_across_files");
    const fs::path main = project / "App.kivo";
    struct Edit {
        const char* file;
        const char* from;
        const char* to;
        std::set<std::string> recompile; // empty: a cold compile
    };
    const std::set<std::string> pageAndImporters = {"App.App", "Holder.Holder", "Page.Page"};
    const Edit edits[] = {
        {"Page.kivo", "    property String name\n", "    property String name\n    property String title\n",
            pageAndImporters},
        {"Page.kivo", "    property String title\n",
            "    property String title\n    function twice() -> Int {\n        return 2\n    }\n", pageAndImporters},
        {"Holder.kivo", "from.length > 1", "from.length > 2", {"Holder.Holder"}},
        {"Kinds.kivo", "level == Level.Low ?", "level != Level.High ?", {"Kinds.Kinds"}},
        {"Kinds.kivo", "    property Level level", "    property Int count: 1\n    property Level level",
            {"App.App", "Kinds.Kinds"}},
        {"App.kivo", "    property Holder held", "    property Int extra: 4\n    property Holder held", {"App.App"}},
        {"Kinds.kivo", "case Low; case High", "case Low; case Middle; case High", {}},
        {"Holder.kivo", "case Off; case On", "case Off; case Idle; case On", {}},
    };
    Helium::WarmCompile warm(false);
    ASSERT_FALSE(warm.compile(drivePath(main)).module.isEmpty());
    for (const Edit& edit : edits) {
        ASSERT_TRUE(replaceInFile(project / edit.file, edit.from, edit.to)) << edit.file << ": " << edit.from;
        const Helium::WarmResult result = warm.compile(drivePath(main));
        ASSERT_FALSE(result.module.isEmpty()) << edit.file << ": " << edit.to;
        EXPECT_EQ(moduleBody(result.module), moduleBody(coldModule(main))) << edit.file << ": " << edit.to;
        EXPECT_EQ(result.linked, !edit.recompile.empty())
            << edit.file << ": " << edit.to << ": " << result.coldReason.toUtf8().toStdString();
        if (result.linked) {
            EXPECT_EQ(qualified(result.recompile), edit.recompile) << edit.file << ": " << edit.to;
        }
    }
}

TEST(BuildRecord, TheStoredFormReadsBackAndRefusesEveryDamage)
{
    Helium::BuildRecord record;
    record.mainPath = KString("/p/Main.kivo");
    record.linkDigest = 77;
    record.files.push_back({KString("/p/Main.kivo"), Helium::segmentDigestOf("main"),
        {{KString("C0"), KString("file:/p/C0.kivo")}, {KString("Gone"), KString("missing")}}});
    record.compounds.push_back({KString("/p/C0.kivo#C0"), KString("/p/C0.kivo"), Helium::segmentDigestOf("k"),
        Helium::segmentDigestOf("i"), Helium::segmentDigestOf("o"), {{KString("x"), Helium::segmentDigestOf("x")}}});
    record.extraUnits = {KString("/p/Extra.kivo"), KString("/p/Main.kivo")};
    record.moduleSegment = "module bytes";
    record.startedNs = 1767225600123456789;
    record.questions.push_back({Helium::CompileInputs::Query::Bytes, 0, "/p/Main.kivo", "d41d8",
        FS::FileStamp{2049, 131, 12, 1767225500000000001, 1767225500000000002}, nullptr});
    record.questions.push_back({Helium::CompileInputs::Query::Listing, 2, "/p", "9e107", std::nullopt, nullptr});
    const std::string stored = Helium::encodeBuildRecord(record);
    const std::optional<Helium::BuildRecord> back = Helium::decodeBuildRecord(stored, "test");
    ASSERT_TRUE(back);
    EXPECT_EQ(Helium::encodeBuildRecord(*back), stored);
    EXPECT_EQ(back->extraUnits, record.extraUnits);
    // A record of an older format (before the extra units; before the
    // texts' marks), whole and of this build, is refused as another version
    // (its compile goes cold once).
    for (const char version : {char(3), char(5)}) {
        std::string older = stored;
        older[4] = version;
        const Helium::SegmentDigest check =
            Helium::storedSegmentDigestOf(std::string_view(older).substr(0, older.size() - 16));
        older.replace(older.size() - 16, 16, reinterpret_cast<const char*>(check.data()), 16);
        EXPECT_FALSE(Helium::decodeBuildRecord(older, "test")) << int(version);
    }
    for (size_t i = 0; i < stored.size(); ++i) {
        std::string flipped = stored;
        flipped[i] = char(flipped[i] ^ 0x01);
        EXPECT_FALSE(Helium::decodeBuildRecord(flipped, "test")) << "byte " << i;
    }
    for (size_t length : {size_t(0), size_t(4), size_t(20), stored.size() - 1})
        EXPECT_FALSE(Helium::decodeBuildRecord(stored.substr(0, length), "test")) << length;
}

// The decoded texts hold copies of the stored bytes a stretch at a time:
// texts on both sides of a stretch's end, one longer than a stretch, an
// empty one and one not in ASCII read back after the bytes are gone.
// A record of 3,000 files (one path not in ASCII) and a compound whose name
// is longer than a stretch.
static Helium::BuildRecord recordOfManyFiles()
{
    Helium::BuildRecord record;
    record.mainPath = KString("/p/Main.kivo");
    for (int i = 0; i < 3000; ++i) {
        const KString path = KString::fromUtf8("/project/folder/File" + std::to_string(i) + ".kivo");
        record.files.push_back({path, Helium::segmentDigestOf(std::to_string(i)),
            {{KString("C") + KString::number(i), KString("file:") + path}, {KString(), KString("missing")}}});
    }
    record.files[1500].path = KString::fromUtf8(std::string("/project/f\xc3\xa9"
                                                            "e.kivo"));
    record.compounds.push_back({KString(70000, 'n'), KString("/p/C0.kivo"), Helium::segmentDigestOf("k"),
        Helium::segmentDigestOf("i"), Helium::segmentDigestOf("o"), {}});
    return record;
}

TEST(BuildRecord, TextsReadBackAfterTheStoredBytesAreGone)
{
    Helium::BuildRecord record = recordOfManyFiles();
    record.questions.push_back({Helium::CompileInputs::Query::Listing, 2, "/p", "9e107", std::nullopt, nullptr});
    const std::string stored = Helium::encodeBuildRecord(record);
    auto bytes = std::make_unique<std::string>(stored);
    std::optional<Helium::BuildRecord> back = Helium::decodeBuildRecord(*bytes, "test");
    ASSERT_TRUE(back);
    std::fill(bytes->begin(), bytes->end(), '\0');
    bytes.reset();
    EXPECT_EQ(Helium::encodeBuildRecord(*back), stored);
    EXPECT_EQ(back->files[1500].path, record.files[1500].path);
    // A text changed through the decoded record leaves the others alone.
    back->files[7].path.setAt(1, KChar('P'));
    EXPECT_EQ(back->files[7].path.toStdString(), "/Project/folder/File7.kivo");
    EXPECT_EQ(back->files[7].answers[0].resolved.toStdString(), "file:/project/folder/File7.kivo");
    EXPECT_EQ(back->files[8].path.toStdString(), "/project/folder/File8.kivo");
}

// A record written to its file a stretch at a time is the encoded form byte
// for byte (texts and a module segment longer than a stretch, many stretches
// of fields), and read back in place its texts are parts of the file's
// mapping: they read right after the file is replaced and removed, a change
// to one through the record copies it first, and every damaged form read
// from a file is refused.
TEST(BuildRecord, TheFileIsTheEncodedFormAndReadsBackInPlace)
{
    const std::string folder = KivoTest::scratchFolder("record_in_place");
    const KString path = KString::fromUtf8(folder + "/kivo-build-test.record");
    Helium::BuildRecord record = recordOfManyFiles();
    for (int i = 0; i < 3000; ++i) {
        const std::string file = "/project/folder/File" + std::to_string(i) + ".kivo";
        record.questions.push_back(
            {Helium::CompileInputs::Query::Bytes, 0, file, std::string(16, char(i)), std::nullopt, nullptr});
    }
    record.moduleSegment = std::string(100000, 'm');
    const std::string stored = Helium::encodeBuildRecord(record);
    ASSERT_TRUE(Helium::storeBuildRecord(path, record));
    const std::string file = path.toUtf8().toStdString();
    EXPECT_EQ(readText(file), stored);

    std::optional<Helium::BuildRecord> back = Helium::readBuildRecord(path);
    ASSERT_TRUE(back);
    // Replaced as the cache replaces its files (a rename over it), then gone.
    writeText(file + ".next", "replaced");
    fs::rename(file + ".next", file);
    fs::remove(file);
    EXPECT_EQ(Helium::encodeBuildRecord(*back), stored);
    EXPECT_EQ(back->files[1500].path, record.files[1500].path);
    back->files[7].path.setAt(1, KChar('P'));
    EXPECT_EQ(back->files[7].path.toStdString(), "/Project/folder/File7.kivo");
    EXPECT_EQ(back->files[7].answers[0].resolved.toStdString(), "file:/project/folder/File7.kivo");
    EXPECT_EQ(back->files[8].path.toStdString(), "/project/folder/File8.kivo");
    // A text kept alone keeps the mapping until it goes, and so does a
    // question's path or digest.
    const Helium::CompileInputs::Entry keptQuestion = back->questions[2998];
    Helium::QuestionText keptDigest = back->questions[2999].digest;
    {
        const KString kept = back->files[2999].answers[0].resolved;
        back.reset();
        EXPECT_EQ(kept.toStdString(), "file:/project/folder/File2999.kivo");
    }
    EXPECT_EQ(keptQuestion.path.view(), "/project/folder/File2998.kivo");
    EXPECT_EQ(keptQuestion.digest.view(), std::string(16, char(2998)));
    EXPECT_EQ(keptDigest.view(), std::string(16, char(2999)));
    keptDigest = std::string("own");
    EXPECT_EQ(keptDigest.view(), "own");
    EXPECT_EQ(keptQuestion.path.view(), "/project/folder/File2998.kivo");
    EXPECT_FALSE(Helium::readBuildRecord(path));

    Helium::BuildRecord small;
    small.mainPath = KString("/p/Main.kivo");
    small.files.push_back(
        {KString("/p/Main.kivo"), Helium::segmentDigestOf("main"), {{KString("C0"), KString("file:/p/C0.kivo")}}});
    small.questions.push_back({Helium::CompileInputs::Query::Listing, 2, "/p", "9e107", std::nullopt, nullptr});
    const std::string form = Helium::encodeBuildRecord(small);
    std::vector<std::string> damaged = {form.substr(0, form.size() - 1), form.substr(0, 8), form + "x"};
    for (size_t i = 0; i < form.size(); ++i)
        damaged.push_back(std::string(form).replace(i, 1, 1, char(form[i] ^ 0x40)));
    for (const std::string& bytes : damaged) {
        writeText(file, bytes);
        EXPECT_FALSE(Helium::readBuildRecord(path)) << bytes.size();
    }
    writeText(file, form);
    const std::optional<Helium::BuildRecord> whole = Helium::readBuildRecord(path);
    ASSERT_TRUE(whole);
    EXPECT_EQ(Helium::encodeBuildRecord(*whole), form);
    fs::remove_all(folder);
}

// A record that differs from the file's base form only in digests, stamps,
// flags, the start time or the module segment is appended to the file as a
// patch (the same file, a few hundred bytes more) and reads back as that
// record; one of another shape, or whose patches would pass half the base
// form, is written whole. Each patch holds all that differs from the base:
// an edit undone reads back as the base again. No patch crosses a page of
// the file. A patch of another base is passed over, and a damaged or cut
// patch refuses the file.
TEST(BuildRecord, AnEditsRecordIsAPatchOfTheFileThatReadsBackWhole)
{
    const std::string folder = KivoTest::scratchFolder("record_patches");
    const KString path = KString::fromUtf8(folder + "/kivo-build-test.record");
    const std::string file = path.toUtf8().toStdString();
    auto inode = [&file] {
        struct stat info { };
        return ::stat(file.c_str(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    Helium::BuildRecord base;
    base.mainPath = KString("/p/Main.kivo");
    base.linkDigest = 9;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "/p/C" + std::to_string(i) + ".kivo";
        base.files.push_back({KString::fromUtf8(name), Helium::segmentDigestOf(name),
            {{KString("C") + KString::number(i), KString::fromUtf8("file:" + name)}}});
        base.compounds.push_back({KString::fromUtf8(name + "#C"), KString::fromUtf8(name),
            Helium::segmentDigestOf("k" + name), Helium::segmentDigestOf("i" + name),
            Helium::segmentDigestOf("o" + name), {{KString("Other"), Helium::segmentDigestOf("x")}}});
        base.questions.push_back({Helium::CompileInputs::Query::Bytes, 0, name, "digest of " + name,
            FS::FileStamp{7, uint64_t(100 + i), 50, 1767225500000000001, 1767225500000000002}, nullptr});
    }
    base.questions.push_back({Helium::CompileInputs::Query::Listing, 2, "/p", "listing", std::nullopt, nullptr});
    base.files[6].path = KString::fromUtf8(std::string("/p/f\xc3\xa9"
                                                       "e6.kivo"));
    base.moduleSegment = std::string(2000, 'm');
    base.startedNs = 1767225600000000000;

    using Change = std::function<void(Helium::BuildRecord&)>;
    const Change body = [](Helium::BuildRecord& r) {
        r.files[3].textDigest = Helium::segmentDigestOf("edited");
        r.compounds[3].inputKey = Helium::segmentDigestOf("new key");
        r.compounds[3].output = Helium::segmentDigestOf("new output");
        r.questions[3].digest = std::string("digest of the edit");
        r.questions[3].stamp->modifiedNs += 5;
        r.questions[7].stamp.reset();
        r.startedNs += 1000;
    };
    struct Case {
        const char* what;
        Change change;
        bool patched;
    };
    const Case cases[] = {
        {"nothing changed but the start", [](Helium::BuildRecord& r) { r.startedNs += 1; }, true},
        {"a body edit's digests and stamps", body, true},
        {"the module segment", [](Helium::BuildRecord& r) { r.moduleSegment = std::string(1500, 'n'); }, true},
        {"a question's flags", [](Helium::BuildRecord& r) { r.questions[40].flags = 3; }, true},
        {"a module segment past half the base",
            [](Helium::BuildRecord& r) { r.moduleSegment = std::string(20000, 'n'); }, false},
        {"a file's path", [](Helium::BuildRecord& r) { r.files[5].path = KString("/p/Moved.kivo"); }, false},
        {"a path not in ASCII, another of its length",
            [](Helium::BuildRecord& r) {
                r.files[6].path = KString::fromUtf8(std::string("/p/f\xc3\xa8"
                                                                "e6.kivo"));
            },
            false},
        {"a path not in ASCII as 8-bit units of its UTF-8 bytes",
            [](Helium::BuildRecord& r) {
                r.files[6].path = KString("/p/f\xc3\xa9"
                                          "e6.kivo");
            },
            false},
        {"an answer", [](Helium::BuildRecord& r) { r.files[5].answers[0].resolved = KString("missing"); }, false},
        {"a file more", [](Helium::BuildRecord& r) { r.files.push_back(r.files[0]); }, false},
        {"a compound's import", [](Helium::BuildRecord& r) { r.compounds[2].imports[0].interface[0] ^= 1; }, false},
        {"a question's path", [](Helium::BuildRecord& r) { r.questions[2].path = std::string("/p/Q.kivo"); }, false},
        {"a question more", [](Helium::BuildRecord& r) { r.questions.push_back(r.questions[0]); }, false},
        {"a stamp where there was none", [](Helium::BuildRecord& r) { r.questions[40].stamp = FS::FileStamp{}; }, true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Helium::storeBuildRecord(path, base)) << c.what;
        const std::string baseForm = readText(file);
        const ino_t written = inode();
        Helium::StoredRecordForm form;
        std::optional<Helium::BuildRecord> record = Helium::readBuildRecord(path, &form);
        ASSERT_TRUE(record) << c.what;
        c.change(*record);
        bool patched = false;
        ASSERT_TRUE(Helium::storeBuildRecord(path, *record, &form, &patched)) << c.what;
        EXPECT_EQ(patched, c.patched) << c.what;
        EXPECT_EQ(inode() == written, c.patched) << c.what;
        const std::string stored = readText(file);
        if (c.patched) {
            EXPECT_EQ(stored.substr(0, baseForm.size()), baseForm) << c.what;
            EXPECT_LT(stored.size() - baseForm.size(), 2000u) << c.what;
        }
        const std::optional<Helium::BuildRecord> back = Helium::readBuildRecord(path);
        ASSERT_TRUE(back) << c.what;
        EXPECT_EQ(Helium::encodeBuildRecord(*back), Helium::encodeBuildRecord(*record)) << c.what;
        const std::optional<Helium::BuildRecord> decoded = Helium::decodeBuildRecord(stored, "test");
        ASSERT_TRUE(decoded) << c.what;
        EXPECT_EQ(Helium::encodeBuildRecord(*decoded), Helium::encodeBuildRecord(*record)) << c.what;
    }

    // Two edits against one base form, the second undoing the first: the
    // last patch is the record, the base's values where it holds none.
    ASSERT_TRUE(Helium::storeBuildRecord(path, base));
    const std::string baseForm = readText(file);
    Helium::StoredRecordForm form;
    std::optional<Helium::BuildRecord> record = Helium::readBuildRecord(path, &form);
    ASSERT_TRUE(record);
    Helium::BuildRecord edited = *record;
    body(edited);
    bool patched = false;
    ASSERT_TRUE(Helium::storeBuildRecord(path, edited, &form, &patched));
    ASSERT_TRUE(patched);
    const std::string onePatch = readText(file);
    Helium::BuildRecord undone = *record;
    undone.startedNs += 2000;
    ASSERT_TRUE(Helium::storeBuildRecord(path, undone, &form, &patched));
    ASSERT_TRUE(patched);
    const std::string twoPatches = readText(file);
    std::optional<Helium::BuildRecord> back = Helium::readBuildRecord(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(Helium::encodeBuildRecord(*back), Helium::encodeBuildRecord(undone));

    // A patch that would cross a page of the file starts on the next one
    // after zeros, which read as nothing (a reader that meets the file
    // between the two pages' writes has the record before it); a byte
    // among them is damage.
    bool crossed = false;
    for (int i = 0; i < 100 && !crossed; ++i) {
        const std::string before = readText(file);
        const std::string last = Helium::encodeBuildRecord(undone);
        undone.startedNs += 1;
        ASSERT_TRUE(Helium::storeBuildRecord(path, undone, &form, &patched));
        ASSERT_TRUE(patched);
        const std::string now = readText(file);
        back = Helium::readBuildRecord(path);
        ASSERT_TRUE(back);
        EXPECT_EQ(Helium::encodeBuildRecord(*back), Helium::encodeBuildRecord(undone));
        if (now.compare(before.size(), 4, "KBLP") == 0)
            continue;
        crossed = true;
        const size_t page = (before.size() / 4096 + 1) * 4096;
        ASSERT_LT(page, now.size());
        EXPECT_EQ(now.substr(before.size(), page - before.size()), std::string(page - before.size(), '\0'));
        EXPECT_EQ(now.compare(page, 4, "KBLP"), 0);
        const std::optional<Helium::BuildRecord> between =
            Helium::decodeBuildRecord(now.substr(0, before.size() + 1), "test");
        ASSERT_TRUE(between);
        EXPECT_EQ(Helium::encodeBuildRecord(*between), last);
        EXPECT_FALSE(Helium::decodeBuildRecord(std::string(now).replace(page - 1, 1, 1, '\1'), "test"));
    }
    EXPECT_TRUE(crossed);

    // The patches of another base form (a record written whole between)
    // are passed over: the file is its base form's record.
    Helium::BuildRecord other = base;
    other.linkDigest = 10;
    const std::string otherForm = Helium::encodeBuildRecord(other);
    const std::optional<Helium::BuildRecord> passed =
        Helium::decodeBuildRecord(otherForm + twoPatches.substr(baseForm.size()), "test");
    ASSERT_TRUE(passed);
    EXPECT_EQ(Helium::encodeBuildRecord(*passed), otherForm);
    // A file replaced since it was read takes the record whole.
    ASSERT_TRUE(Helium::storeBuildRecord(path, other));
    ASSERT_TRUE(Helium::storeBuildRecord(path, edited, &form, &patched));
    EXPECT_FALSE(patched);
    back = Helium::readBuildRecord(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(Helium::encodeBuildRecord(*back), Helium::encodeBuildRecord(edited));

    // Every byte of a patch flipped, the patch cut anywhere, or bytes past
    // it: the file is refused.
    std::vector<std::string> damaged = {onePatch + "x", onePatch + twoPatches.substr(onePatch.size(), 8)};
    for (size_t i = baseForm.size(); i < onePatch.size(); ++i) {
        damaged.push_back(std::string(onePatch).replace(i, 1, 1, char(onePatch[i] ^ 0x04)));
        if (i > baseForm.size())
            damaged.push_back(onePatch.substr(0, i));
    }
    for (const std::string& bytes : damaged) {
        EXPECT_FALSE(Helium::decodeBuildRecord(bytes, "test")) << bytes.size();
        writeText(file, bytes);
        EXPECT_FALSE(Helium::readBuildRecord(path)) << bytes.size();
    }
    fs::remove_all(folder);
}

// Every fixture project that gives a module: the second compile links the
// kept segments to the cold bytes.
TEST_F(WarmCompileTest, EveryFixtureLinksItsKeptSegmentsToTheColdBytes)
{
    root = KivoTest::scratchFolder("warm_fixtures");
    int linked = 0;
    for (const fs::path& fixture : KivoTest::runFixturesCompiledHere()) {
        const fs::path project = fs::path(root) / fixture.filename();
        fs::copy(fixture, project, fs::copy_options::recursive);
        const fs::path main = project / "App.kivo";
        const std::string cold = moduleBody(coldModule(main));
        if (cold.empty())
            continue;
        Helium::WarmCompile warm(false);
        EXPECT_EQ(moduleBody(warm.compile(drivePath(main)).module), cold) << fixture.filename();
        writeText(main, readText(main));
        const Helium::WarmResult again = warm.compile(drivePath(main));
        EXPECT_EQ(moduleBody(again.module), cold) << fixture.filename();
        EXPECT_TRUE(again.linked) << fixture.filename() << ": " << again.coldReason.toUtf8().toStdString();
        linked += again.linked ? 1 : 0;
    }
    EXPECT_GT(linked, 0);
}

} // namespace

namespace {

struct timespec modifiedTime(const fs::path& file)
{
    struct stat info { };
    EXPECT_EQ(::stat(file.c_str(), &info), 0);
    return info.st_mtim;
}

} // namespace

// The rule: a stamp shows a file unchanged only when every field is the
// recorded one and both its times are older than the record's start by the
// racy margin.
TEST(BuildRecord, AStampShowsAFileUnchangedOnlyWhenEqualAndOlderThanTheRecord)
{
    const int64_t started = 100 * Helium::RacyMarginNs;
    const FS::FileStamp old{1, 2, 30, started - 5 * Helium::RacyMarginNs, started - 4 * Helium::RacyMarginNs};
    struct Row {
        const char* what;
        FS::FileStamp recorded;
        std::optional<FS::FileStamp> now;
        bool unchanged;
    };
    auto with = [&](auto change) {
        FS::FileStamp stamp = old;
        change(stamp);
        return stamp;
    };
    const Row rows[] = {
        {"the same, long before the record", old, old, true},
        {"no stamp now (a drive that cannot say)", old, std::nullopt, false},
        {"another size", old, with([](FS::FileStamp& s) { s.size = 31; }), false},
        {"another file at the path", old, with([](FS::FileStamp& s) { s.inode = 3; }), false},
        {"another device", old, with([](FS::FileStamp& s) { s.device = 9; }), false},
        {"the modification time set back, the change time moved", old, with([](FS::FileStamp& s) { s.changedNs += 1; }),
            false},
        {"another modification time", old, with([](FS::FileStamp& s) { s.modifiedNs -= 1; }), false},
        {"changed within the margin before the record",
            with([&](FS::FileStamp& s) { s.changedNs = started - Helium::RacyMarginNs + 1; }),
            with([&](FS::FileStamp& s) { s.changedNs = started - Helium::RacyMarginNs + 1; }), false},
        {"modified after the record started", with([&](FS::FileStamp& s) { s.modifiedNs = started + 7; }),
            with([&](FS::FileStamp& s) { s.modifiedNs = started + 7; }), false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Helium::stampShowsUnchanged(row.recorded, row.now, started), row.unchanged) << row.what;
}

// A decision that reads a file its record has no sure stamp for gives the
// record the stamp taken before the read, judged from the decision's start:
// a file written long before the decision is then left unread, one written
// within the margin of it is read again (a write in the same tick keeps its
// stamp), and a file the drive gives no stamp keeps none.
TEST(BuildRecord, ADecisionRestampsWhatItReadByItsOwnStart)
{
    const std::string main = "/p/Main.kivo";
    const std::string card = "/p/Card.kivo";
    const std::string text = "Item { }\n";
    const std::string edited = "Item {}\n\n";
    ASSERT_EQ(text.size(), edited.size());
    const auto wallClock = Helium::wallClockNs;
    struct Case {
        const char* what;
        bool stamping;
        int64_t writtenAgoNs; // before the decision
        bool sureAfter;
    };
    const Case cases[] = {
        {"written long before the decision", true, 3 * Helium::RacyMarginNs, true},
        {"written within the margin of the decision", true, Helium::RacyMarginNs / 2, false},
        {"no stamp", false, 3 * Helium::RacyMarginNs, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* drive = new StampedMapDrive;
        // The main file long unchanged, its record's stamp sure.
        drive->nowNs = wallClock() - 20 * Helium::RacyMarginNs;
        drive->write(main, text);
        drive->stamping = c.stamping;
        drive->nowNs = wallClock() - c.writtenAgoNs;
        drive->write(card, text);
        // The record's load ran just after the write: its stamp is not sure.
        Helium::BuildRecord record;
        record.startedNs = drive->nowNs + Helium::RacyMarginNs / 4;
        const std::string digest = KStringCodec::md5Hex(text);
        for (const std::string& path : {main, card})
            record.questions.push_back(Helium::CompileInputs::Entry{
                Helium::CompileInputs::Query::Bytes, 0, path, digest, drive->stamp(KString::fromUtf8(path)), nullptr});
        KString why;
        size_t filesRead = 0;
        Helium::Restamps restamps;
        ASSERT_TRUE(Helium::answersUnchanged(record, drive, why, filesRead, nullptr, nullptr, nullptr, &restamps));
        EXPECT_EQ(filesRead, 1u);
        EXPECT_EQ(drive->reads[main], 0);
        ASSERT_EQ(restamps.stamps.size(), 2u);
        EXPECT_TRUE(restamps.stamps[0].has_value());
        EXPECT_EQ(restamps.stamps[1].has_value(), c.stamping);
        Helium::restampRecord(record, restamps);
        EXPECT_EQ(record.startedNs, restamps.startedNs);
        EXPECT_EQ(record.questions[1].stamp.has_value(), c.stamping);

        // Asked again with nothing written.
        ASSERT_TRUE(Helium::answersUnchanged(record, drive, why, filesRead));
        EXPECT_EQ(filesRead, c.sureAfter ? 0u : 1u);
        // Other bytes in the same tick as the card's stamp (one written
        // long before is written at a later tick): always seen.
        if (c.sureAfter)
            drive->nowNs = wallClock();
        drive->write(card, edited);
        std::vector<std::string> changed;
        EXPECT_FALSE(Helium::answersUnchanged(record, drive, why, filesRead, &changed));
        EXPECT_EQ(changed, std::vector<std::string>{card});
        EXPECT_EQ(drive->reads[main], 0);
        drive->release();
    }
}

// The decision from the record's drive answers, in order on one project:
// unchanged and touched files link with no load, reading only the touched
// one; an edit that keeps the size and restores the modification time, and
// an edit right after the record was written, are read and compiled; a file
// added where a name is looked for first is caught through the listing or
// existence answer. Each module is a cold compile's.
TEST_F(WarmCompileTest, TheDrivesAnswersDecideWithoutALoadAndEveryEditIsCaught)
{
    const fs::path project = stampedProject("warm_stamps", "Item {\n    property Other o: Other { }\n}\n",
        "Item {\n    property Int n: 1\n    function f() -> Int {\n        return n + 10\n    }\n}\n",
        "Item {\n    property Int marked: 1\n}\n");
    const fs::path main = project / "Main.kivo";
    Helium::WarmCompile warm(false);
    const Helium::WarmResult first = warm.compile(drivePath(main));
    ASSERT_FALSE(first.module.isEmpty()) << ::testing::PrintToString(errorTexts(first));
    ASSERT_FALSE(warm.lastRecord()->questions.empty());

    struct Step {
        const char* what;
        std::function<void()> apply;
        bool withoutLoad;
        size_t filesRead; // by the decision, when it made no load
        std::set<std::string> dirty;
    };
    const Step steps[] = {
        {"nothing changed", [] {}, true, 0, {}},
        {"a touch", [&] { writeText(project / "C2.kivo", readText(project / "C2.kivo")); }, true, 1, {}},
        {"the same size, the modification time restored",
            [&] {
                const fs::path file = project / "C2.kivo";
                const struct timespec times[2] = {modifiedTime(file), modifiedTime(file)};
                ASSERT_TRUE(replaceInFile(file, "n + 10", "n + 20"));
                ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
            },
            false, 0, {"C2.C2"}},
        // The record was just written: this edit is in its clock tick.
        {"the same size within the record's second",
            [&] { ASSERT_TRUE(replaceInFile(project / "C2.kivo", "n + 20", "n + 30")); }, false, 0, {"C2.C2"}},
        // Its folder question was answered by its stamp while it was a file;
        // the name now reaches the bundle's file.
        {"a file replaced by a bundle folder of its name",
            [&] {
                fs::remove(project / "Other.kivo");
                fs::create_directories(project / "Other.kivo");
                writeText(project / "Other.kivo" / "bundle.kivo", "Item {\n    property Int marked: 2\n}\n");
            },
            false, 0, {"C1.C1"}},
        {"a file added where a name is looked for first",
            [&] { writeText(project / "C1.Other.kivo", "Item {\n    property Int nearer: 1\n}\n"); }, false, 0,
            {"C1.C1"}},
    };
    for (const Step& step : steps) {
        step.apply();
        const Helium::WarmResult result = warm.compile(drivePath(main));
        ASSERT_FALSE(result.module.isEmpty()) << step.what << ::testing::PrintToString(errorTexts(result));
        EXPECT_EQ(result.decidedWithoutLoad, step.withoutLoad) << step.what;
        if (step.withoutLoad) {
            EXPECT_TRUE(result.linked) << step.what;
            EXPECT_EQ(result.decisionFilesRead, step.filesRead) << step.what;
        }
        EXPECT_EQ(qualified(result.dirty), step.dirty) << step.what;
        EXPECT_EQ(moduleBody(result.module), moduleBody(coldModule(main))) << step.what;
    }
}

// Decided from the drive's change notices (from the second decision on,
// once a decision asked every answer after the notices were made), each
// edit gives what a cold compile gives; a file noticed while a compile
// failed is asked again until a compile of it is good, so an edit of another
// file still reports its errors.
TEST_F(WarmCompileTest, DecisionsFromTheDrivesNoticesCatchEveryEditAndKeepAskingABrokenFile)
{
    const fs::path project = noticedProject("warm_notices");
    const fs::path main = project / "Main.kivo";
    Helium::WarmCompile warm(false);
    ASSERT_FALSE(warm.compile(drivePath(main)).module.isEmpty());
    const Helium::WarmResult asked = warm.compile(drivePath(main));
    EXPECT_FALSE(asked.decidedByNotices);
    EXPECT_TRUE(asked.decidedWithoutLoad);

    struct Step {
        const char* what;
        std::function<void()> apply;
        bool errors;
        std::set<std::string> dirty;
    };
    const Step steps[] = {
        {"nothing changed", [] {}, false, {}},
        {"a body edit", [&] { ASSERT_TRUE(replaceInFile(project / "C2.kivo", "n + 10", "n + 20")); }, false, {"C2.C2"}},
        {"the same size within the record's second",
            [&] { ASSERT_TRUE(replaceInFile(project / "C2.kivo", "n + 20", "n + 30")); }, false, {"C2.C2"}},
        {"a broken edit", [&] { ASSERT_TRUE(replaceInFile(project / "C2.kivo", "n + 30", "n + \"x\"")); }, true, {}},
        {"another file edited while the broken one stays",
            [&] { ASSERT_TRUE(replaceInFile(project / "C1.kivo", "m: 1", "m: 2")); }, true, {}},
        {"the broken file mended", [&] { ASSERT_TRUE(replaceInFile(project / "C2.kivo", "n + \"x\"", "n + 40")); },
            false, {"C1.C1", "C2.C2"}},
        {"a file replaced by a rename",
            [&] {
                writeText(project / ".C2.kivo.saving", readText(project / "C2.kivo") + "\n");
                fs::rename(project / ".C2.kivo.saving", project / "C2.kivo");
            },
            false, {"C2.C2"}},
        {"a file added where a name is looked for first",
            [&] { writeText(project / "C1.Other.kivo", "Item {\n    property Int nearer: 1\n}\n"); }, false, {"C1.C1"}},
    };
    for (const Step& step : steps) {
        step.apply();
        const Helium::WarmResult result = warm.compile(drivePath(main));
        EXPECT_TRUE(result.decidedByNotices) << step.what;
        std::vector<std::string> coldErrors;
        const KString cold = coldModule(main, &coldErrors);
        EXPECT_EQ(errorTexts(result), coldErrors) << step.what;
        EXPECT_EQ(!coldErrors.empty(), step.errors) << step.what;
        EXPECT_EQ(moduleBody(result.module), moduleBody(cold)) << step.what;
        if (!step.errors) {
            EXPECT_EQ(qualified(result.dirty), step.dirty) << step.what;
        }
    }
}

// Notices made after a compile (as the build compiler's worker makes them
// once the result is on its way) ask every answer of the record then: with
// none changed they cover it, and the next decision reads them; an edit made
// before them is found by that decision's answers instead. Either way the
// decisions after it read the notices, and each gives a cold compile's module.
TEST_F(WarmCompileTest, NoticesMadeAfterACompileCoverItOnlyWhenItsAnswersStillHold)
{
    for (const bool editedBefore : {true, false}) {
        const std::string what = editedBefore ? "edited before the notices" : "edited after the notices";
        const fs::path project = noticedProject(editedBefore ? "warm_notices_before" : "warm_notices_after");
        const fs::path main = project / "Main.kivo";
        Helium::WarmCompile warm(false);
        ASSERT_FALSE(warm.compile(drivePath(main)).module.isEmpty());
        if (editedBefore) {
            ASSERT_TRUE(replaceInFile(project / "C2.kivo", "n + 10", "n + 20"));
        }
        warm.followChanges(drivePath(main).drive());
        if (!editedBefore) {
            ASSERT_TRUE(replaceInFile(project / "C2.kivo", "n + 10", "n + 20"));
        }
        const Helium::WarmResult first = warm.compile(drivePath(main));
        EXPECT_EQ(first.decidedByNotices, !editedBefore) << what;
        EXPECT_EQ(qualified(first.dirty), std::set<std::string>{"C2.C2"}) << what;
        EXPECT_EQ(moduleBody(first.module), moduleBody(coldModule(main))) << what;
        ASSERT_TRUE(replaceInFile(project / "C2.kivo", "n + 20", "n + 30"));
        const Helium::WarmResult second = warm.compile(drivePath(main));
        EXPECT_TRUE(second.decidedByNotices) << what;
        EXPECT_EQ(qualified(second.dirty), std::set<std::string>{"C2.C2"}) << what;
        EXPECT_EQ(moduleBody(second.module), moduleBody(coldModule(main))) << what;
    }
}

// A states companion edited while its file is not: the file's digest takes
// in the companion, so the deciding load, which takes the record's digests
// for files it read unchanged, must not take it for this one.
TEST_F(WarmCompileTest, AnEditedStatesCompanionMakesItsFileDirty)
{
    const fs::path project = generated("warm_companion", 4);
    const fs::path main = project / "Main.kivo";
    ageBeyondTheRacyMargin();
    Helium::WarmCompile warm(false);
    ASSERT_FALSE(warm.compile(drivePath(main)).module.isEmpty());
    ASSERT_TRUE(replaceInFile(project / "C3.states.kivo", "State { id: 1", "State {  id: 1"));
    const Helium::WarmResult result = warm.compile(drivePath(main));
    ASSERT_FALSE(result.module.isEmpty()) << ::testing::PrintToString(errorTexts(result));
    EXPECT_FALSE(result.decidedWithoutLoad);
    EXPECT_EQ(qualified(result.dirty), std::set<std::string>{"C3.C3"});
    EXPECT_EQ(moduleBody(result.module), moduleBody(coldModule(main)));
}

namespace {

// A cold compile of the sources as they stand into debug, with no record or
// store: its module, or empty with errors.
KString coldDebugModule(const fs::path& main, Helium::Debug::Data& debug, std::vector<std::string>* errors = nullptr)
{
    Helium::Compiler compiler;
    const KString module = compiler.compile(drivePath(main), &debug);
    if (errors)
        *errors = KivoTest::errorTexts(compiler.errors());
    return compiler.errors().empty() ? module : KString();
}

// A body edit: the first digit after "function " that stands alone as a
// number, in the first source file (by path) that has one, goes up by one.
bool bumpFirstFunctionNumber(const fs::path& project)
{
    std::vector<fs::path> sources;
    for (const auto& file : fs::recursive_directory_iterator(project)) {
        if (file.is_regular_file() && file.path().extension() == ".kivo" &&
            file.path().string().find(".states.") == std::string::npos)
            sources.push_back(file.path());
    }
    std::sort(sources.begin(), sources.end());
    for (const fs::path& source : sources) {
        std::string text = readText(source);
        const size_t function = text.find("function ");
        if (function == std::string::npos)
            continue;
        for (size_t i = function + 9; i + 1 < text.size(); ++i) {
            const char before = text[i - 1];
            if (std::isdigit(uint8_t(text[i])) && !std::isalnum(uint8_t(before)) && before != '_' && before != '.' &&
                !std::isalnum(uint8_t(text[i + 1])) && text[i + 1] != '.') {
                text[i] = text[i] == '9' ? '8' : char(text[i] + 1);
                writeText(source, text);
                return true;
            }
        }
    }
    return false;
}

} // namespace

// The environment's build asks for debug data on every compile: each step
// gives the module and the debug data, record by record, of a cold compile
// of the final sources, and a broken edit its errors. A step that changes
// nothing gives the kept module and a copy of the kept records, which the
// caller's later changes to its copy do not reach; an edit recompiles what
// it would without debug data and links.
TEST_F(WarmCompileTest, AnEditWithDebugDataGivesTheColdModuleAndDebugData)
{
    const fs::path project = generated("warm_debug_edits", 6);
    const fs::path main = project / "Main.kivo";
    Helium::WarmCompile warm(false);
    struct Step {
        const char* what;
        std::function<void()> apply;
        bool errors;
        KString coldReason; // empty: linked
        size_t recompiled; // at most this many segments compiled (0: none, or cold)
    };
    const Step steps[] = {
        {"the first compile", [] {}, false, KString("no build record"), 0},
        {"nothing changed", [] {}, false, KString(), 0},
        {"a constant inside a function body",
            [&] {
                ASSERT_TRUE(replaceInFile(project / "C3.kivo", " + 1\n        }\n        return total",
                    " + 2\n        }\n        return total"));
            },
            false, KString(), 2},
        {"nothing changed since the edit", [] {}, false, KString(), 0},
        {"a longer function body",
            [&] {
                ASSERT_TRUE(replaceInFile(project / "C3.kivo", " + 2\n        }\n        return total",
                    " + 2 * total - 1\n        }\n        return total"));
            },
            false, KString(), 2},
        {"a property's value",
            [&] { ASSERT_TRUE(replaceInFile(project / "C4.kivo", "property Int a: 2", "property Int a: 5")); }, false,
            KString(), 2},
        {"a property's type",
            [&] { ASSERT_TRUE(replaceInFile(project / "C3.kivo", "property Int b0: ", "property Float b0: ")); }, false,
            KString(), 2},
        {"a child of a built-in type",
            [&] {
                ASSERT_TRUE(replaceInFile(
                    project / "C2.kivo", "    property Int a: 2\n", "    property Int a: 2\n    Rectangle { }\n"));
            },
            false, KString(), 2},
        // The folder's listing changes, though no name resolves to the file.
        {"a file no name resolves to",
            [&] { writeText(project / "C2.Rectangle.kivo", "Item {\n    property Int nearer: 1\n}\n"); }, false,
            KString(), 0},
        {"a broken edit",
            [&] { ASSERT_TRUE(replaceInFile(project / "C4.kivo", "property Int a: 5", "property Int a: \"two\"")); },
            true, KString("the edit has errors"), 0},
        {"the broken edit undone",
            [&] { ASSERT_TRUE(replaceInFile(project / "C4.kivo", "property Int a: \"two\"", "property Int a: 5")); },
            false, KString(), 0},
    };
    std::unique_ptr<Helium::Debug::Data> before;
    for (const Step& step : steps) {
        step.apply();
        auto debug = std::make_unique<Helium::Debug::Data>(KString("debug"));
        Helium::WarmSettings settings;
        settings.debugData = debug.get();
        const Helium::WarmResult result = warm.compile(drivePath(main), settings);
        // What the edit replaced goes before the records are read, as the
        // build compiler lets it go: nothing they hold may name it.
        warm.releaseReplaced();
        Helium::Debug::Data coldDebug(KString("debug"));
        std::vector<std::string> coldErrors;
        const KString cold = coldDebugModule(main, coldDebug, &coldErrors);
        EXPECT_EQ(errorTexts(result), coldErrors) << step.what;
        EXPECT_EQ(cold.isEmpty(), step.errors) << step.what;
        EXPECT_EQ(moduleBody(result.module), moduleBody(cold)) << step.what;
        EXPECT_EQ(result.coldReason, step.coldReason) << step.what;
        EXPECT_EQ(result.linked, step.coldReason.isEmpty()) << step.what;
        // Warm: the edit's own compound and at most its importers (with
        // debug data a body edit's sub-compile gives its compound another
        // interface digest, so its importer is compiled again too).
        EXPECT_LE(result.segmentsCompiled, step.recompiled) << step.what;
        EXPECT_EQ(result.segmentsCompiled == 0, step.recompiled == 0) << step.what;
        if (step.errors)
            continue;
        EXPECT_EQ(KivoTest::debugDataDifference(*debug, coldDebug), "") << step.what;
        // The module's records name this data: its id is the module's serial.
        uint32_t serial = 0;
        std::memcpy(&serial, result.module.constData(), sizeof serial);
        EXPECT_EQ(uint32_t(debug->id()), serial) << step.what;
        // The comparison sees what an edit changes: the constant's literal.
        if (before && std::string(step.what) == "a constant inside a function body") {
            EXPECT_NE(KivoTest::debugDataDifference(*debug, *before), "") << step.what;
        }
        // The caller edits its copy (the editor moves spans as the user
        // types): the kept records stay as compiled.
        const uint16_t c3 = debug->sourceFileId(drivePath(project / "C3.kivo").path());
        debug->applyEdit(c3, 0, 0, KString("// moved\n"));
        before = std::move(debug);
    }
}

// An edit's module is written into the buffer of the module handed out two
// edits before once nobody holds that one any more, so that an edit writes
// resident pages, and never into a module a caller still holds: every kept
// module keeps the bytes it was handed out with, and each is the cold one.
TEST_F(WarmCompileTest, AnEditsModuleTakesOnlyTheBufferOfAModuleNobodyHolds)
{
    const fs::path project = generated("warm_module_buffers", 6);
    const fs::path main = project / "Main.kivo";
    Helium::WarmCompile warm(false);
    std::vector<std::pair<KString, std::string>> kept;
    std::vector<const char*> handedOut;
    std::string constant = " + 1";
    for (int edit = 0; edit < 8; ++edit) {
        SCOPED_TRACE(edit);
        if (edit > 0) {
            // Body edits of one length, but the sixth, which makes the module longer.
            const std::string next = edit == 6 ? " + 2 * total - 1" : " + " + std::to_string(edit + 1);
            ASSERT_TRUE(replaceInFile(project / "C3.kivo", constant + "\n        }\n        return total",
                next + "\n        }\n        return total"));
            constant = next;
        }
        Helium::Debug::Data debug(KString("debug"));
        Helium::WarmSettings settings;
        settings.debugData = &debug;
        const Helium::WarmResult result = warm.compile(drivePath(main), settings);
        warm.releaseReplaced();
        ASSERT_FALSE(result.module.isEmpty());
        Helium::Debug::Data coldDebug(KString("debug"));
        EXPECT_EQ(moduleBody(result.module), moduleBody(coldDebugModule(main, coldDebug)));
        EXPECT_EQ(result.linked, edit > 0);
        handedOut.push_back(result.module.constData());
        // Edits 0, 3 and 6 are kept by the caller, the others let go.
        const bool keeps = edit % 3 == 0;
        // The module two edits before was let go (edits 1, 2, 4 and 5): this
        // one lies in its buffer, the longer one too (the buffer has room).
        if (edit >= 3 && (edit - 2) % 3 != 0) {
            EXPECT_EQ(result.module.constData(), handedOut[size_t(edit - 2)]);
        }
        for (const auto& [module, bytes] : kept) {
            EXPECT_NE(module.constData(), result.module.constData());
            EXPECT_EQ(std::string(module.constData(), size_t(module.length())), bytes);
        }
        if (keeps)
            kept.emplace_back(result.module, std::string(result.module.constData(), size_t(result.module.length())));
    }
}

// The first edit after a cold compile, with debug data and without, links
// over the cold compile's image (the kept link holds that compile's
// segments and a copy of its module), copying in only the edited segment:
// the cold module's bytes, and the cold debug data.
TEST_F(WarmCompileTest, TheFirstEditAfterAColdCompileLinksOverItsImage)
{
    const fs::path project = generated("warm_first_edit", 6);
    const fs::path main = project / "Main.kivo";
    const std::string original = readText(project / "C3.kivo");
    for (const bool withDebugData : {false, true}) {
        SCOPED_TRACE(withDebugData);
        writeText(project / "C3.kivo", original);
        Helium::WarmCompile warm(false);
        Helium::Debug::Data first(KString("debug"));
        Helium::WarmSettings settings;
        settings.debugData = withDebugData ? &first : nullptr;
        const Helium::WarmResult cold = warm.compile(drivePath(main), settings);
        ASSERT_FALSE(cold.module.isEmpty());
        EXPECT_FALSE(cold.linked);
        // A body edit of the same length: the segment keeps its layout.
        ASSERT_TRUE(replaceInFile(
            project / "C3.kivo", " + 1\n        }\n        return total", " + 5\n        }\n        return total"));
        Helium::Debug::Data debug(KString("debug"));
        settings.debugData = withDebugData ? &debug : nullptr;
        const Helium::WarmResult result = warm.compile(drivePath(main), settings);
        warm.releaseReplaced();
        EXPECT_TRUE(result.linked) << result.coldReason.toUtf8().toStdString();
        EXPECT_TRUE(result.linkedOverKeptImage);
        Helium::Debug::Data coldDebug(KString("debug"));
        const KString coldBytes = withDebugData ? coldDebugModule(main, coldDebug) : coldModule(main);
        EXPECT_TRUE(moduleBody(result.module) == moduleBody(coldBytes));
        if (withDebugData) {
            EXPECT_EQ(KivoTest::debugDataDifference(debug, coldDebug), "");
        }
    }
}

// A compile that keeps its segments and debug data, and the join's view of
// its records as its link placed them.
struct CompiledWithDebugData {
    Helium::Compiler compiler;
    Helium::Debug::Data debug{KString("debug")};
    KString module;
    Helium::DebugRecordSource source(bool loadedEveryFile = true) const
    {
        Helium::DebugRecordSource source;
        source.data = &debug;
        source.loadedEveryFile = loadedEveryFile;
        for (const Helium::Segment& segment : *compiler.segments())
            source.placement.segments.push_back(&segment);
        source.placement.piecePositions = &compiler.segmentPiecePositions();
        source.placement.unitBases = &compiler.segmentUnitBases();
        return source;
    }
};

// A compile's debug records joined from two compiles: every file's share
// from the compile before an edit, the edited file's from the compile after
// it, each placed as the later compile's link places its segments, give the
// records of the later compile.
TEST_F(WarmCompileTest, TheDebugRecordsOfAnEditJoinFromTheKeptSharesAndTheEditedFiles)
{
    const fs::path project = generated("debug_join", 6);
    const fs::path main = project / "Main.kivo";
    auto compiled = [&] {
        auto made = std::make_unique<CompiledWithDebugData>();
        made->compiler.setKeepsSegments(true);
        made->module = made->compiler.compile(drivePath(main), &made->debug);
        EXPECT_TRUE(made->compiler.errors().empty());
        EXPECT_TRUE(made->compiler.linkedThroughSegments());
        return made;
    };
    struct Edit {
        const char* what;
        const char* file;
        const char* from;
        const char* to;
        bool changesRecords;
    };
    const Edit edits[] = {
        // A constant in code has no record: only the module differs.
        {"a constant inside a function body", "C3.kivo", " + 1\n        }\n        return total",
            " + 2\n        }\n        return total", false},
        {"a longer function body", "C3.kivo", " + 2\n        }\n        return total",
            " + 2 * 3 - 1\n        }\n        return total", true},
        {"a property's value", "C4.kivo", "property Int a: 2", "property Int a: 7", true},
        {"a property's type", "C3.kivo", "property Int b0: ", "property Float b0: ", true},
        {"a child of a built-in type", "C2.kivo", "    property Int a: 2\n",
            "    property Int a: 2\n    Rectangle { }\n", true},
    };
    std::unique_ptr<CompiledWithDebugData> before = compiled();
    ASSERT_TRUE(before->compiler.segments());
    // The same joins made in place, each edit's into the records the one
    // before left (as a warm compile keeps them): the kept shares changed
    // where they lie, the replaced ones left in the pool out of the lists.
    Helium::Debug::Data patched(KString("debug"));
    patched.copyRecordsFrom(before->debug, [](MemoryPool& pool, const Helium::Debug::Variable& variable) {
        return variable.kind == Helium::Debug::Variable::Member
            ? pool.make<Helium::Debug::MemberVariable>(static_cast<const Helium::Debug::MemberVariable&>(variable))
            : pool.make<Helium::Debug::Variable>(variable);
    });
    // And as the warm compile joins them: the new link's kept compounds are
    // the very segments the link before placed (so a share whose pieces did
    // not move keeps its records' places unread), and the link's names are
    // kept from one join to the next.
    Helium::Debug::Data warmPatched(KString("debug"));
    warmPatched.copyRecordsFrom(patched, [](MemoryPool& pool, const Helium::Debug::Variable& variable) {
        return variable.kind == Helium::Debug::Variable::Member
            ? pool.make<Helium::Debug::MemberVariable>(static_cast<const Helium::Debug::MemberVariable&>(variable))
            : pool.make<Helium::Debug::Variable>(variable);
    });
    Helium::DebugPlacement warmKept = before->source().placement;
    Helium::DebugJoinNames warmNames;
    std::vector<std::unique_ptr<CompiledWithDebugData>> held;
    for (const Edit& edit : edits) {
        ASSERT_TRUE(replaceInFile(project / edit.file, edit.from, edit.to)) << edit.what;
        std::unique_ptr<CompiledWithDebugData> after = compiled();
        ASSERT_TRUE(after->compiler.segments()) << edit.what;
        // The files a warm compile recompiles: those of the compounds whose
        // text or imports' interfaces changed.
        std::set<std::string> freshFiles;
        for (const Helium::Segment& segment : *after->compiler.segments()) {
            bool kept = false;
            for (const Helium::Segment& earlier : *before->compiler.segments())
                kept = kept || (earlier.name == segment.name && earlier.inputKey() == segment.inputKey());
            if (!kept && !segment.file.isEmpty())
                freshFiles.insert(segment.file.toUtf8().toStdString());
        }
        EXPECT_TRUE(freshFiles.count(drivePath(project / edit.file).path().toUtf8().toStdString())) << edit.what;
        Helium::Debug::Data joined(KString("debug"));
        const Helium::DebugRecordSource fresh = after->source();
        EXPECT_EQ(Helium::joinDebugRecords(before->source(), fresh, freshFiles, fresh.placement, joined), "")
            << edit.what;
        joined.setModuleData(after->module);
        EXPECT_EQ(KivoTest::debugDataDifference(joined, after->debug), "") << edit.what;
        size_t dropped = 0;
        EXPECT_EQ(Helium::joinDebugRecordsInPlace(
                      patched, before->source().placement, after->source(false), freshFiles, fresh.placement, &dropped),
            "")
            << edit.what;
        EXPECT_GT(dropped, 0u) << edit.what;
        patched.setModuleData(after->module);
        EXPECT_EQ(KivoTest::debugDataDifference(patched, after->debug), "") << edit.what;
        Helium::DebugPlacement warmLinked = fresh.placement;
        for (const Helium::Segment*& segment : warmLinked.segments) {
            if (segment->file.isEmpty() || freshFiles.count(segment->file.toUtf8().toStdString()))
                continue;
            for (const Helium::Segment* earlier : warmKept.segments)
                segment = earlier->name == segment->name ? earlier : segment;
        }
        EXPECT_EQ(Helium::joinDebugRecordsInPlace(
                      warmPatched, warmKept, after->source(false), freshFiles, warmLinked, nullptr, &warmNames),
            "")
            << edit.what;
        warmPatched.setModuleData(after->module);
        EXPECT_EQ(KivoTest::debugDataDifference(warmPatched, after->debug), "") << edit.what;
        warmKept = warmLinked;
        // Without the recompiled files' shares from the later compile the
        // comparison sees an edit that changes records.
        Helium::Debug::Data stale(KString("debug"));
        if (edit.changesRecords &&
            Helium::joinDebugRecords(before->source(), fresh, {}, fresh.placement, stale).empty()) {
            stale.setModuleData(after->module);
            EXPECT_NE(KivoTest::debugDataDifference(stale, after->debug), "") << edit.what;
        }
        // Its segments stay placed in the warm link.
        held.push_back(std::move(before));
        before = std::move(after);
    }
}

// A file's debug records name module data and units of its own file's
// segments only; an instance of another file's compound is named through
// that compound's record. So a kept file whose segments the new link left
// where they were keeps every offset and unit serial its records hold,
// whatever its imports did (the join's still shares rely on it), and a
// record naming an edited compound's data directly would be left stale.
TEST_F(WarmCompileTest, EachFilesDebugRecordsNameOnlyItsOwnSegments)
{
    std::vector<fs::path> mains;
    for (const fs::path& fixture : KivoTest::runFixturesCompiledHere())
        mains.push_back(fixture / "App.kivo");
    mains.push_back(generated("debug_own_segments", 6) / "Main.kivo");
    size_t named = 0;
    for (const fs::path& main : mains) {
        CompiledWithDebugData made;
        made.compiler.setKeepsSegments(true);
        made.module = made.compiler.compile(drivePath(main), &made.debug);
        if (made.module.isEmpty() || !made.compiler.segments())
            continue;
        const std::vector<Helium::Segment>& segments = *made.compiler.segments();
        const auto& pieces = made.compiler.segmentPiecePositions();
        const auto& bases = made.compiler.segmentUnitBases();
        // A record's share: its file's, a states companion's its component file's.
        auto shareOf = [&](uint32_t fileId) {
            std::string path = made.debug.sourcePath(uint16_t(fileId)).toUtf8().toStdString();
            const size_t states = path.rfind(".states.kivo");
            return states == std::string::npos ? path : path.substr(0, states) + ".kivo";
        };
        auto dataFile = [&](uint64_t value) -> std::string {
            const uint64_t at = value & ~uint64_t(3);
            for (size_t s = 0; s < segments.size(); ++s) {
                for (size_t p = 0; p < segments[s].pieces.size(); ++p) {
                    if (at >= pieces[s][p] && at - pieces[s][p] < segments[s].pieces[p].length)
                        return segments[s].file.toUtf8().toStdString();
                }
            }
            return "outside every piece";
        };
        auto unitFile = [&](uint32_t serial) -> std::string {
            for (size_t s = 0; s < segments.size(); ++s) {
                if (serial > bases[s] && serial - bases[s] <= segments[s].unitCount)
                    return segments[s].file.toUtf8().toStdString();
            }
            return "no segment's unit";
        };
        // The module's own data (an empty file) is every file's to name.
        auto expectOwn = [&](const char* what, uint32_t fileId, const std::string& file) {
            ++named;
            if (!file.empty()) {
                EXPECT_EQ(file, shareOf(fileId)) << what << " in " << main;
            }
        };
        for (const Helium::Debug::Variable* variable : made.debug.variables()) {
            if (variable->compoundId)
                expectOwn("a variable's compound", variable->fileId, unitFile(uint32_t(variable->compoundId)));
            const auto* member = variable->kind == Helium::Debug::Variable::Member
                ? static_cast<const Helium::Debug::MemberVariable*>(variable)
                : nullptr;
            if (member && member->metaObject)
                expectOwn("a member's class", variable->fileId, dataFile(member->metaObject));
        }
        for (const Helium::Debug::Function& function : made.debug.functions())
            expectOwn("a function's code", function.fileId, dataFile(function.codeOffset));
        for (const Helium::Debug::Binding* binding : made.debug.bindings()) {
            expectOwn("a binding's compound", binding->fileId, unitFile(binding->serial));
            if (binding->function)
                expectOwn("a binding's function", binding->fileId, dataFile(binding->function));
        }
        for (const Helium::Debug::ValueRecord* record : made.debug.records()) {
            if (record->compoundId)
                expectOwn("a value's compound", record->fileId, unitFile(uint32_t(record->compoundId)));
            if (record->function)
                expectOwn("a value's function", record->fileId, dataFile(record->function));
            if (record->flags & Helium::Debug::ValueRecord::HasValueReference)
                expectOwn("a value's constant", record->fileId, dataFile(record->valueReference));
        }
        for (const Helium::Debug::Literal* literal : made.debug.literals())
            expectOwn("a literal's code", literal->fileId, dataFile(literal->codePosition));
        for (const auto& [id, compound] : made.debug.compounds()) {
            expectOwn("a compound", compound->fileId, unitFile(uint32_t(compound->id)));
            for (const Helium::Debug::Compound::Object* object : compound->objects) {
                if (object->encodedMetaObject > 3)
                    expectOwn("an object's class", compound->fileId, dataFile(object->encodedMetaObject));
                if (object->definedCompoundId)
                    expectOwn("an object's compound", compound->fileId, unitFile(uint32_t(object->definedCompoundId)));
            }
        }
    }
    // The walk saw records: more than one a project.
    EXPECT_GT(named, mains.size());
}

// Every fixture's body edit with debug data links, giving the cold
// compile's module and debug data, and so does the unchanged compile after
// it.
TEST_F(WarmCompileTest, EveryFixtureBodyEditWithDebugDataGivesTheColdDebugData)
{
    root = KivoTest::scratchFolder("warm_fixture_debug_edits");
    int edited = 0;
    std::map<std::string, int> reasons;
    for (const fs::path& fixture : KivoTest::runFixturesCompiledHere()) {
        const fs::path project = fs::path(root) / fixture.filename();
        fs::copy(fixture, project, fs::copy_options::recursive);
        const fs::path main = project / "App.kivo";
        Helium::WarmCompile warm(false);
        Helium::Debug::Data first;
        Helium::WarmSettings settings;
        settings.debugData = &first;
        if (warm.compile(drivePath(main), settings).module.isEmpty())
            continue;
        if (!bumpFirstFunctionNumber(project))
            continue;
        Helium::Debug::Data coldDebug;
        const std::string cold = moduleBody(coldDebugModule(main, coldDebug));
        Helium::Debug::Data debug;
        settings.debugData = &debug;
        const Helium::WarmResult result = warm.compile(drivePath(main), settings);
        EXPECT_EQ(moduleBody(result.module), cold) << fixture.filename();
        if (cold.empty())
            continue;
        ++edited;
        EXPECT_EQ(KivoTest::debugDataDifference(debug, coldDebug), "") << fixture.filename();
        ++reasons[result.linked ? std::string("linked") : result.coldReason.toUtf8().toStdString()];
        EXPECT_TRUE(result.linked) << fixture.filename() << ": " << result.coldReason.toUtf8().toStdString();
        // Nothing changed since: the kept module and a copy of the kept
        // records.
        Helium::Debug::Data again;
        settings.debugData = &again;
        const Helium::WarmResult linked = warm.compile(drivePath(main), settings);
        EXPECT_TRUE(linked.linked) << fixture.filename() << ": " << linked.coldReason.toUtf8().toStdString();
        EXPECT_EQ(moduleBody(linked.module), cold) << fixture.filename();
        EXPECT_EQ(KivoTest::debugDataDifference(again, coldDebug), "") << fixture.filename();
    }
    std::string why;
    for (const auto& [reason, count] : reasons)
        why += std::to_string(count) + " x " + reason + "\n";
    std::printf("fixture body edits with debug data: %d\n%s", edited, why.c_str());
    EXPECT_GT(edited, 0);
    EXPECT_EQ(reasons["linked"], edited);
}

// A body edit with debug data loads only the edited file, what its names
// reach and the main file: the records of the files it did not load (their
// texts, the files their values refer to, a states companion, the names no
// file answers) are the kept ones, and every list is the cold compile's.
TEST_F(WarmCompileTest, ABodyEditWithDebugDataLoadsOnlyWhatItNeedsAndGivesTheColdDebugData)
{
    root = KivoTest::scratchFolder("warm_debug_sub_load");
    const fs::path project = fs::path(root) / "project";
    fs::create_directories(project);
    const fs::path main = project / "Main.kivo";
    writeText(main,
        "Item {\n    First { }\n    Second { }\n    Third { }\n"
        "    function f() -> Int {\n        return 1\n    }\n}\n");
    writeText(project / "First.kivo",
        "Item {\n    Image { source: \"first.png\" }\n    function g() -> Int {\n        return 1\n    }\n}\n");
    writeText(project / "Second.kivo",
        "Item {\n    width: 200\n    Image { source: \"second.png\" }\n    Image { source: \"first.png\" }\n"
        "    function h() -> Int {\n        return 1\n    }\n    width@A: 300\n}\n");
    writeText(project / "Second.states.kivo",
        "System.Vador.Machine {\n    elementName: \"Second\"\n    State { id: 1\n name: \"A\" }\n}\n");
    writeText(project / "Third.kivo",
        "Item {\n    First { }\n    Image { source: \"third.png\" }\n"
        "    function k() -> Int {\n        return 1\n    }\n}\n");
    struct Edit {
        const char* what;
        const char* file;
        const char* from;
        const char* to;
        size_t loaded; // the files the sub-compile loaded, the main file among them
    };
    const Edit edits[] = {
        {"the first file named", "First.kivo", "return 1", "return 2", 2},
        {"a file with a states companion", "Second.kivo", "return 1", "return 2 + 1", 2},
        {"a file naming another", "Third.kivo", "return 1", "return 3", 3},
        {"the main file, whose names reach every file", "Main.kivo", "return 1", "return 4", 4},
    };
    Helium::WarmCompile warm(false);
    Helium::Debug::Data first;
    Helium::WarmSettings settings;
    settings.debugData = &first;
    {
        const Helium::WarmResult made = warm.compile(drivePath(main), settings);
        ASSERT_FALSE(made.module.isEmpty()) << ::testing::PrintToString(errorTexts(made));
    }
    for (const Edit& edit : edits) {
        ASSERT_TRUE(replaceInFile(project / edit.file, edit.from, edit.to)) << edit.what;
        Helium::Debug::Data debug;
        settings.debugData = &debug;
        const Helium::WarmResult result = warm.compile(drivePath(main), settings);
        Helium::Debug::Data coldDebug;
        const KString cold = coldDebugModule(main, coldDebug);
        ASSERT_FALSE(cold.isEmpty()) << edit.what;
        EXPECT_EQ(moduleBody(result.module), moduleBody(cold)) << edit.what;
        EXPECT_TRUE(result.linked) << edit.what << ": " << result.coldReason.toUtf8().toStdString();
        EXPECT_TRUE(result.subLoaded) << edit.what << ": " << result.subLoadRefusal.toUtf8().toStdString();
        EXPECT_EQ(result.filesLoaded, edit.loaded) << edit.what;
        EXPECT_EQ(KivoTest::debugDataDifference(debug, coldDebug), "") << edit.what;
    }
}

// The join refuses what it cannot prove: records of a compile that loaded
// only some files naming a file the kept records have not (the file ids
// would move), and a side whose referenced files are not its text records'.
TEST_F(WarmCompileTest, AJoinOfDebugRecordsRefusesFilesItCannotPlace)
{
    const fs::path project = generated("debug_join_refusals", 3);
    const fs::path main = project / "Main.kivo";
    auto compiled = [&] {
        auto made = std::make_unique<CompiledWithDebugData>();
        made->compiler.setKeepsSegments(true);
        EXPECT_FALSE(made->compiler.compile(drivePath(main), &made->debug).isEmpty());
        EXPECT_NE(made->compiler.segments(), nullptr);
        return made;
    };
    const std::unique_ptr<CompiledWithDebugData> before = compiled();
    // Two of the same sources join, as a whole load's or a sub-load's.
    const std::set<std::string> c1{drivePath(project / "C1.kivo").path().toUtf8().toStdString()};
    for (const bool whole : {true, false}) {
        Helium::Debug::Data joined;
        EXPECT_EQ(
            Helium::joinDebugRecords(before->source(), before->source(whole), c1, before->source().placement, joined),
            "")
            << whole;
    }
    // A name of C1 now resolves to a file of its own.
    ASSERT_TRUE(replaceInFile(project / "C1.kivo", "    Item {\n", "    Extra { }\n    Item {\n"));
    writeText(project / "Extra.kivo", "Item {\n    Image { source: \"extra.png\" }\n}\n");
    const std::unique_ptr<CompiledWithDebugData> after = compiled();
    std::set<std::string> fresh = c1;
    fresh.insert(drivePath(project / "Extra.kivo").path().toUtf8().toStdString());
    {
        const std::string why = "a file the sub-compile loaded is not in the kept records: " +
            drivePath(project / "C1.Extra.kivo").path().toUtf8().toStdString();
        Helium::Debug::Data joined;
        EXPECT_EQ(
            Helium::joinDebugRecords(before->source(), after->source(false), fresh, after->source().placement, joined),
            why);
        // The join in place refuses alike, and only after a sub-load.
        Helium::Debug::Data kept;
        kept.copyRecordsFrom(before->debug);
        EXPECT_EQ(Helium::joinDebugRecordsInPlace(kept, before->source().placement, after->source(false), fresh,
                      after->source().placement, nullptr),
            why);
        Helium::Debug::Data whole;
        whole.copyRecordsFrom(before->debug);
        EXPECT_EQ(Helium::joinDebugRecordsInPlace(
                      whole, before->source().placement, after->source(), fresh, after->source().placement, nullptr),
            "records joined in place after a whole load");
    }
    // A referenced file no text record gives.
    before->debug.addReferencedFile(KString("elsewhere.png"));
    Helium::Debug::Data joined;
    EXPECT_EQ(Helium::joinDebugRecords(before->source(), before->source(), c1, before->source().placement, joined),
        "the referenced files do not follow the text records");
}
