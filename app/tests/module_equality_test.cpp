// Equal sources give equal module bytes, however the module was made: a
// compile through the module cache after a touch, an edit inside a function
// body or a changed property type is compared with a cold compile of the
// final sources in this process, and so are the warm compile's after each
// (and a fresh one's from the stored segments), and `kivo -compile` in new
// processes, cold or answered from the stored cache, with a cold new
// process. Every fixture
// project under fixtures/run and generated projects of 100, 500 and 2,000
// component files are checked, and so are two processes compiling one
// project at once.
#include "app/tests/support/compile_test_support.h"
#include "app/tests/support/compound_segments.h"
#include "app/tests/support/kivo_compile_command.h"
#include "app/tests/support/source_edits.h"
#include "bench/support/generated_project.h"
#include "compiler/cache/binary_cache.h"
#include "compiler/cache/compile_inputs.h"
#include "compiler/cache/compiler_cache.h"
#include "compiler/codegen/direct_binding.h"
#include "compiler/components/compiler.h"
#include "compiler/driver/warm_compile.h"
#include "compiler/parser/parse_context.h"
#include "core/string/kstring_codec.h"
#include "core/tests/support/scratch_folder.h"
#include "core/tests/support/text_files.h"
#include "ide/project/drives/ide_drive.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/object/component_type_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using KivoTest::moduleBody;
using KivoTest::readText;
using KivoTest::replaceInFile;
using KivoTest::writeText;

namespace fs = std::filesystem;

// The setup text of `kivo -compile`, so that the process and this one share
// cache entries.
const char* const CompileSetup = "kivo -compile";

// The module one project compiles to, made each of the ways compared.
class ProjectCompiles {
public:
    ProjectCompiles(const std::string& root, const fs::path& mainFile) : m_root(root), m_main(mainFile)
    {
        BuiltinComponentTypes::install();
        ComponentTypeRegistry::registerBuiltins();
    }

    KString mainPath() const { return KString::fromUtf8(m_main.string()); }
    FS::Path drivePath() const { return FS::Path(KivoIDEDrive::shared(), mainPath()); }
    std::string cacheFile() const
    {
        return Helium::binaryCachePath(Helium::moduleCacheNameKey(mainPath())).toUtf8().toStdString();
    }
    std::string manifestFile() const
    {
        return Helium::binaryCacheSideFile(Helium::moduleCacheNameKey(mainPath()), KString(".inputs"))
            .toUtf8()
            .toStdString();
    }

    // A compile of the project as it stands, without any cache; errors gets
    // its error texts. releasing: the trees and IR go before the link, as
    // the command line's compile has them.
    // parseAhead off: every file is parsed by the load itself.
    KString cold(std::vector<std::string>* errors = nullptr, bool releasing = false, bool parseAhead = true)
    {
        FS::Drive* drive = KivoIDEDrive::shared();
        drive->retain();
        KString module;
        {
            Helium::Compiler compiler;
            compiler.setKeepsWrittenImage(true);
            compiler.setReleasesUnitsBeforeLink(releasing);
            compiler.activeCache()->setParseAhead(parseAhead);
            module = compiler.compile(FS::Path(drive, mainPath()));
            parsedAhead = compiler.activeCache()->unitsParsedAhead();
            // The bytes as the compile wrote them, before the link.
            written = compiler.image().image();
            linked = compiler.linkedThroughSegments();
            if (errors) {
                errors->clear();
                for (const Helium::Error& error : compiler.errors())
                    errors->push_back(error.toString().toUtf8().toStdString());
            }
        }
        drive->release();
        return module;
    }

    // The last cold compile's image as written, and whether its module came
    // out of the link.
    KString written;
    bool linked = false;
    // The units its load took from the parse-ahead workers.
    size_t parsedAhead = 0;

    // A compile through the module cache; compiles counts the compiles run.
    KString cached(std::vector<std::string>* errors = nullptr)
    {
        FS::Drive* drive = KivoIDEDrive::shared();
        drive->retain();
        const KString module = Helium::compileThroughModuleCache(
            FS::Path(drive, mainPath()), CompileSetup, [this, errors](const FS::Path& path) {
                ++compiles;
                Helium::Compiler compiler;
                KString data = compiler.compile(path);
                if (errors) {
                    errors->clear();
                    for (const Helium::Error& error : compiler.errors())
                        errors->push_back(error.toString().toUtf8().toStdString());
                }
                return data;
            });
        drive->release();
        return module;
    }

    // `kivo -compile` in a new process with this test's cache folder: its
    // output and exit status.
    KivoTest::ProcessOutput process() const { return finish(start()); }
    // The same, started without waiting for it; finish waits and answers.
    std::FILE* start() const
    {
        return KivoTest::startProcess(KivoTest::kivoCompileCommand(m_main.string(), m_root + "/cache"));
    }
    static KivoTest::ProcessOutput finish(std::FILE* pipe) { return KivoTest::finishProcess(pipe); }

    // The module stored in the cache file (a patch placed over its base)
    // past its header and serial.
    std::string storedBody() const
    {
        const std::string file =
            Helium::binaryCacheFileBytes(Helium::moduleCacheNameKey(mainPath())).value_or(std::string());
        return file.size() > 104 + 4 ? file.substr(104 + 4) : std::string();
    }

    int compiles = 0;

private:
    std::string m_root;
    fs::path m_main;
};

// The scratch folder of one test, removed with it however the test ends,
// and its cache folder, pointed at by XDG_CACHE_HOME meanwhile.
class TestFolder {
public:
    TestFolder() : root(KivoTest::scratchFolder("module_equality"))
    {
        const char* old = std::getenv("XDG_CACHE_HOME");
        m_had = old != nullptr;
        m_saved = old ? old : "";
        setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    }
    ~TestFolder()
    {
        if (m_had)
            setenv("XDG_CACHE_HOME", m_saved.c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
        if (!root.empty())
            fs::remove_all(root);
    }

    const std::string root;

private:
    bool m_had = false;
    std::string m_saved;
};

// `kivo -compile` in new processes: a cold one stores a module, a second one
// is answered from it without changing it, and another cold one stores the
// same bytes. Compared process with process: a module made in this process
// may differ in a header word when other tests registered types before.
// Answers the stored module.
std::string expectProcessesAgree(ProjectCompiles& project)
{
    fs::remove(project.cacheFile());
    fs::remove(project.manifestFile());
    EXPECT_EQ(project.process(), std::make_pair(std::string("Compile OK\n"), 0));
    const std::string cold = project.storedBody();
    EXPECT_FALSE(cold.empty());
    EXPECT_EQ(project.process(), std::make_pair(std::string("Compile OK\n"), 0));
    EXPECT_TRUE(project.storedBody() == cold) << "a new process answered from the stored module changed it";
    fs::remove(project.cacheFile());
    fs::remove(project.manifestFile());
    EXPECT_EQ(project.process(), std::make_pair(std::string("Compile OK\n"), 0));
    EXPECT_TRUE(project.storedBody() == cold) << "two cold processes stored different modules";
    return cold;
}

// A cold compile's module came out of the link of its segments, with
// exactly the bytes the compile wrote.
void expectLinkedAsWritten(const KString& module, const ProjectCompiles& compiles)
{
    EXPECT_TRUE(compiles.linked) << "the module did not come out of the link";
    const std::string_view linked(module.constData(), size_t(module.length()));
    const std::string_view written(compiles.written.constData(), size_t(compiles.written.length()));
    EXPECT_TRUE(linked == written) << "the link changed the written bytes";
}

std::vector<std::string> runFixtures()
{
    std::vector<std::string> names;
    std::error_code failure;
    for (const auto& entry : fs::directory_iterator(fs::path(KIVO_FIXTURES_DIR) / "run", failure)) {
        if (fs::exists(entry.path() / "App.kivo") && fs::exists(entry.path() / "expected-output.txt"))
            names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class FixtureModuleEquality : public ::testing::TestWithParam<std::string> { };

TEST_P(FixtureModuleEquality, EveryWayGivesTheColdBytes)
{
    const TestFolder folder;
    const std::string& root = folder.root;
    ASSERT_FALSE(root.empty());
    // A copy, so that touching its files leaves the source tree alone.
    const fs::path project = KivoTest::copiedRunFixture(root, GetParam());
    ProjectCompiles compiles(root, project / "App.kivo");

    // A fixture run with the environment's types compiles only where they
    // are registered, which `kivo -compile` never does.
    if (readText(project / "args.txt").find("-ide") != std::string::npos) {
        GTEST_SKIP() << GetParam() << " needs the environment's types";
    }
    const KString coldModule = compiles.cold();
    const std::string cold = moduleBody(coldModule);
    if (!cold.empty())
        expectLinkedAsWritten(coldModule, compiles);
    if (cold.empty()) {
        // Only a fixture whose test expects compile errors may give no module.
        const bool expectsErrors = fs::exists(project / "expected-errors.txt");
        ASSERT_TRUE(expectsErrors) << GetParam() << " gives no module";
        GTEST_SKIP() << GetParam() << " gives no module: its test expects compile errors";
    }
    EXPECT_EQ(moduleBody(compiles.cached()), cold);
    EXPECT_EQ(compiles.compiles, 1);
    // The same bytes written again: nothing the compile read changed.
    writeText(project / "App.kivo", readText(project / "App.kivo"));
    EXPECT_EQ(moduleBody(compiles.cached()), cold);
    EXPECT_EQ(compiles.compiles, 1);
    EXPECT_EQ(moduleBody(compiles.cold()), cold);
    EXPECT_EQ(moduleBody(compiles.cold(nullptr, true)), cold);
    KivoTest::expectSegmentsInPlaceAsCopied(project / "App.kivo");
    (void)expectProcessesAgree(compiles);

    // An edit (a number in a function body, else a property's type): a new
    // process compiles it from the record and segments the last one stored,
    // and stores what a cold new process of the edited sources stores.
    if (!KivoTest::editFunctionBody(project) && !KivoTest::changePropertyType(project, project / "App.kivo"))
        return;
    const bool editCompiles = !compiles.cold().isEmpty();
    const KivoTest::ProcessOutput fromStored = compiles.process();
    EXPECT_EQ(fromStored.second == 0, editCompiles) << fromStored.first;
    const std::string warm = editCompiles ? compiles.storedBody() : std::string();
    fs::remove(compiles.cacheFile());
    fs::remove(compiles.manifestFile());
    fs::remove(Helium::WarmCompile::recordPath(compiles.mainPath()).toUtf8().toStdString());
    EXPECT_EQ(compiles.process(), fromStored) << "after the edit, a cold process";
    if (editCompiles) {
        EXPECT_TRUE(compiles.storedBody() == warm)
            << "a process from stored segments stored other bytes after the edit";
    }
}

// The module of a compile whose parses keep the lexer's UTF-16 copies, with
// the command line's release of the units or without.
std::string moduleOfWideCodes(ProjectCompiles& compiles, bool releasing)
{
    Silver::ParseContext::setNarrowsCode(false);
    const std::string module = moduleBody(compiles.cold(nullptr, releasing));
    Silver::ParseContext::setNarrowsCode(true);
    return module;
}

// The trees' views read the 8-bit sources once parsed, and every text the
// module takes from them keeps the width it had from the UTF-16 copy.
TEST_P(FixtureModuleEquality, NarrowedSourcesGiveTheBytesOfTheWideCopies)
{
    const TestFolder folder;
    ASSERT_FALSE(folder.root.empty());
    const fs::path project = KivoTest::copiedRunFixture(folder.root, GetParam());
    ProjectCompiles compiles(folder.root, project / "App.kivo");
    if (readText(project / "args.txt").find("-ide") != std::string::npos)
        GTEST_SKIP() << GetParam() << " needs the environment's types";
    for (const bool releasing : {false, true}) {
        const std::string narrowed = moduleBody(compiles.cold(nullptr, releasing));
        EXPECT_TRUE(moduleOfWideCodes(compiles, releasing) == narrowed) << "releasing " << releasing;
    }
}

INSTANTIATE_TEST_SUITE_P(Run, FixtureModuleEquality, ::testing::ValuesIn(runFixtures()),
    [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// A generated project of component files with their states companions, used
// by the main file as property types (the compile benchmarks' project).
void writeGenerated(const fs::path& folder, int files)
{
    fs::create_directories(folder);
    for (const auto& [name, text] : BenchProject::projectFiles(files, 20, 4))
        writeText(folder / name, text);
}

class GeneratedModuleEquality : public ::testing::TestWithParam<int> { };

TEST_P(GeneratedModuleEquality, EditsGiveTheColdBytesOfTheEditedSources)
{
    const int files = GetParam();
    const TestFolder folder;
    const std::string& root = folder.root;
    ASSERT_FALSE(root.empty());
    const fs::path project = fs::path(root) / "project";
    writeGenerated(project, files);
    ProjectCompiles compiles(root, project / "Main.kivo");
    const fs::path edited = project / ("C" + std::to_string(files / 2) + ".kivo");
    // The warm compiles below use the drive outside the cold ones.
    struct DriveHeld {
        DriveHeld() { KivoIDEDrive::shared()->retain(); }
        ~DriveHeld() { KivoIDEDrive::shared()->release(); }
    } held;

    const KString originalModule = compiles.cold();
    const std::string original = moduleBody(originalModule);
    ASSERT_FALSE(original.empty());
    expectLinkedAsWritten(originalModule, compiles);
    EXPECT_EQ(moduleBody(compiles.cached()), original);
    // The warm compile follows every edit, and so does a fresh one (a new
    // process's state) from the record and segments stored before it.
    Helium::WarmCompile sub(true);
    EXPECT_EQ(moduleBody(sub.compile(compiles.drivePath()).module), original);
    writeText(edited, readText(edited));
    EXPECT_EQ(moduleBody(compiles.cached()), original) << "after a touch";
    EXPECT_EQ(compiles.compiles, 1);
    const Helium::WarmResult touched = sub.compile(compiles.drivePath());
    EXPECT_TRUE(touched.linked) << "after a touch: " << touched.coldReason.toUtf8().toStdString();
    EXPECT_EQ(moduleBody(touched.module), original) << "warm, after a touch";

    // compiled: the segments the warm compile compiles (a changed type,
    // the component's and Main's, which imports it).
    struct Edit {
        const char* what;
        const char* from;
        const char* to;
        size_t compiled;
    };
    const Edit edits[] = {
        {"an edit inside a function body", " + 1\n        }\n        return total",
            " + 2\n        }\n        return total", 1},
        {"a changed property type", "property Int b0: ", "property Float b0: ", 2},
    };
    for (const Edit& edit : edits) {
        ASSERT_TRUE(replaceInFile(edited, edit.from, edit.to)) << edit.what;
        const int before = compiles.compiles;
        const std::string throughCache = moduleBody(compiles.cached());
        EXPECT_EQ(compiles.compiles, before + 1) << edit.what;
        const std::string cold = moduleBody(compiles.cold());
        ASSERT_FALSE(cold.empty()) << edit.what;
        EXPECT_NE(cold, original) << edit.what;
        EXPECT_TRUE(throughCache == cold) << edit.what;
        {
            Helium::WarmCompile fresh(true);
            const Helium::WarmResult result = fresh.compile(compiles.drivePath());
            EXPECT_TRUE(result.linked) << edit.what << ", fresh: " << result.coldReason.toUtf8().toStdString();
            EXPECT_TRUE(moduleBody(result.module) == cold) << edit.what << ", fresh from the stored segments";
        }
        const Helium::WarmResult result = sub.compile(compiles.drivePath());
        EXPECT_TRUE(result.linked) << edit.what << ": " << result.coldReason.toUtf8().toStdString();
        EXPECT_EQ(result.segmentsCompiled, edit.compiled) << edit.what;
        EXPECT_TRUE(moduleBody(result.module) == cold) << edit.what << ", warm";
    }
    // The processes below start with no record, as a first compile does.
    fs::remove(Helium::WarmCompile::recordPath(compiles.mainPath()).toUtf8().toStdString());
    const std::string final = moduleBody(compiles.cold());
    EXPECT_TRUE(moduleBody(compiles.cold(nullptr, true)) == final)
        << "releasing the trees before the link changed the bytes";
    const std::string stored = expectProcessesAgree(compiles);

    // A broken edit reports what a cold compile reports and stores nothing;
    // undoing it is answered from the last good module.
    const std::string good = readText(edited);
    ASSERT_TRUE(replaceInFile(edited, "property Int a: 2", "property Int a: "));
    std::vector<std::string> warmErrors, coldErrors;
    EXPECT_TRUE(compiles.cached(&warmErrors).isEmpty());
    EXPECT_TRUE(compiles.cold(&coldErrors).isEmpty());
    EXPECT_FALSE(coldErrors.empty());
    EXPECT_EQ(warmErrors, coldErrors);
    // A compile with errors keeps its units to report them.
    std::vector<std::string> releasingErrors;
    EXPECT_TRUE(compiles.cold(&releasingErrors, true).isEmpty());
    EXPECT_EQ(releasingErrors, coldErrors);
    EXPECT_TRUE(compiles.storedBody() == stored);
    writeText(edited, good);
    const int before = compiles.compiles;
    EXPECT_TRUE(moduleBody(compiles.cached()) == stored);
    EXPECT_EQ(compiles.compiles, before);
    EXPECT_EQ(moduleBody(compiles.cold()), final);

    // A body edit in a new process links over the module the last one
    // stored: what a cold process of the edited sources stores.
    ASSERT_TRUE(
        replaceInFile(edited, " + 2\n        }\n        return total", " + 3\n        }\n        return total"));
    const KivoTest::ProcessOutput linked = compiles.process();
    EXPECT_EQ(linked, std::make_pair(std::string("Compile OK\n"), 0));
    const std::string overPayload = compiles.storedBody();
    fs::remove(compiles.cacheFile());
    fs::remove(compiles.manifestFile());
    fs::remove(Helium::WarmCompile::recordPath(compiles.mainPath()).toUtf8().toStdString());
    EXPECT_EQ(compiles.process(), linked);
    EXPECT_TRUE(compiles.storedBody() == overPayload) << "a body edit in a new process stored other bytes than cold";
}

// Two processes compiling the same project at once each get a correct
// module, and a reader of the cache file meanwhile sees either no file or a
// whole module of one of the project's states, never part of one.
TEST(ModuleEqualityAcrossProcesses, ConcurrentCompilesStoreWholeModules)
{
    const TestFolder folder;
    const std::string& root = folder.root;
    ASSERT_FALSE(root.empty());
    const fs::path project = fs::path(root) / "project";
    writeGenerated(project, 100);
    ProjectCompiles compiles(root, project / "Main.kivo");
    const fs::path edited = project / "C50.kivo";
    const std::string original = readText(edited);
    std::string changed = original;
    changed.replace(changed.find("width: 200"), 10, "width: 201");
    // Each state's module as a new process stores it.
    std::string bodies[2];
    for (int state = 0; state < 2; ++state) {
        writeText(edited, state ? changed : original);
        fs::remove(compiles.cacheFile());
        ASSERT_EQ(compiles.process(), std::make_pair(std::string("Compile OK\n"), 0));
        bodies[state] = compiles.storedBody();
        ASSERT_FALSE(bodies[state].empty());
    }
    ASSERT_NE(bodies[0], bodies[1]);
    for (int round = 0; round < 4; ++round) {
        const int state = round % 2;
        writeText(edited, state ? changed : original);
        std::FILE* first = compiles.start();
        std::FILE* second = compiles.start();
        ASSERT_TRUE(first && second);
        // Read while they run: the first finish waits for the first to end.
        for (int read = 0; read < 200; ++read) {
            std::error_code failure;
            if (!fs::exists(compiles.cacheFile(), failure))
                continue;
            const std::string seen = compiles.storedBody();
            EXPECT_TRUE(seen == bodies[0] || seen == bodies[1]) << "round " << round << ", " << seen.size() << " bytes";
        }
        EXPECT_EQ(ProjectCompiles::finish(first), std::make_pair(std::string("Compile OK\n"), 0)) << round;
        EXPECT_EQ(ProjectCompiles::finish(second), std::make_pair(std::string("Compile OK\n"), 0)) << round;
        EXPECT_TRUE(compiles.storedBody() == bodies[state]) << round;
        // Both stores went on from the digest note the other may have been
        // writing: the header's digest is still the payload's.
        const std::string file =
            Helium::binaryCacheFileBytes(Helium::moduleCacheNameKey(compiles.mainPath())).value_or(std::string());
        ASSERT_GT(file.size(), 104u);
        EXPECT_EQ(file.substr(72, 32),
            Helium::binaryCacheHeaderDigest(
                Helium::moduleCacheNameKey(compiles.mainPath()), std::string_view(file).substr(104)))
            << round;
    }
}

// Files parsed ahead on worker threads (whose workers also make the
// environment map's scans of their bodies), with the methods the direct path
// takes selected and its bindings' records made on a worker ahead of their
// compounds' layout, give the bytes of a compile that does all of it on its
// own thread. Each file's code names objects of its own compound and, from
// nested ones (a `new`, a for-each body), of the compounds around them,
// another file's type, a handler's parameter and the device; one method of
// each file is selected directly, in the file's nested object too. Its
// direct bindings read properties and call a method (a call noted in the
// module data); one is bound to a declared Float and one to an inherited
// Float (the worker's Float records serve them), one reads a Float in a
// comparison and one calls a method of two arguments: the worker's records
// do not serve those two.
TEST(ModuleEqualityAcrossThreads, AParseAheadGivesTheBytesOfAOneThreadCompile)
{
    const TestFolder folder;
    ASSERT_FALSE(folder.root.empty());
    const fs::path project = fs::path(folder.root) / "project";
    fs::create_directories(project);
    const int count = 120;
    std::string main = "Item {\n";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        main += "    C" + n + " { }\n";
        std::string body = "Item as root {\n    property Int v: " + n + "\n    property Int dev: 1\n";
        body += "    dev@device(Desktop): 3\n    event pick(Int n)\n    property Float w: inner.x + v\n";
        body += "    function twice(Int a) -> Int { return a * 2 }\n    property Int p: v * 3 + dev\n";
        body += "    property Int q: v > dev ? v - " + n + " : dev + 2\n    property Int r: twice(v + dev)\n";
        body += "    property Float s: (v + 1) * dev\n    property Int t: v > w ? 1 : dev\n";
        body += "    property Int u: sum(v, 2)\n    y: v * 2 + dev\n";
        body += "    Item as inner { x: root.v * 2; function g(Int a) -> Int { return a * " + n + " + 1 } }\n";
        body += "    function f(Float k) -> Float { var t = inner.x; return t + k + w }\n";
        body += "    function sum(Int a, Int b) -> Int {\n        var s = a\n";
        body += "        for (var i = 0; i < b; i++) {\n            s += i * " + n +
            "\n        }\n        return s\n    }\n";
        body += "    on pick(n) { inner.x = n + root.v; var made = new Item { x: inner.x + root.v }; made.y = n }\n";
        body += "    for (var r in 0..<root.v) as rows { Item { x: r * 2 + inner.x; y: root.w } }\n";
        // Runs of ten files, each naming the next.
        if (i % 10 != 9)
            body += "    C" + std::to_string(i + 1) + " as after { x: after.v + inner.x }\n";
        body += "}\n\non start {\n    System.log(root.dev, @device(Desktop), root.f(2))\n}\n";
        writeText(project / ("C" + n + ".kivo"), body);
    }
    writeText(project / "Main.kivo", main + "}\n");
    ProjectCompiles compiles(folder.root, project / "Main.kivo");
    std::vector<std::string> aloneErrors, aheadErrors;
    Ruda::resetDirectBindingCounts();
    const std::string alone = moduleBody(compiles.cold(&aloneErrors, true, false));
    EXPECT_EQ(compiles.parsedAhead, 0u);
    EXPECT_EQ(Ruda::directBindingCounts().methodsAhead, 0u);
    EXPECT_EQ(Ruda::directBindingCounts().bindingsAhead, 0u);
    const uint64_t bindingsAlone = Ruda::directBindingCounts().taken;
    EXPECT_GT(bindingsAlone, 0u);
    EXPECT_EQ(aloneErrors, std::vector<std::string>());
    ASSERT_FALSE(alone.empty());
    // The load parses any file no worker has started itself: compiled again
    // until the workers served most files.
    std::string ahead;
    for (int attempt = 0; attempt < 20 && (attempt == 0 || compiles.parsedAhead < size_t(count / 2)); ++attempt) {
        Ruda::resetDirectBindingCounts();
        ahead = moduleBody(compiles.cold(&aheadErrors, true));
    }
    EXPECT_GE(compiles.parsedAhead, size_t(count / 2));
    // The worker's selections were placed (those of compounds the layout
    // reached first are made on the compile's thread).
    EXPECT_GT(Ruda::directBindingCounts().methodsAhead, 0u);
    EXPECT_GT(Ruda::directBindingCounts().bindingsAhead, 0u);
    // A binding the worker's records do not serve is selected as before.
    EXPECT_EQ(Ruda::directBindingCounts().taken, bindingsAlone);
    EXPECT_EQ(aheadErrors, aloneErrors);
    EXPECT_TRUE(ahead == alone) << "other module bytes";
}

TEST(GeneratedNarrowedSources, GiveTheBytesOfTheWideCopies)
{
    const TestFolder folder;
    ASSERT_FALSE(folder.root.empty());
    const fs::path project = fs::path(folder.root) / "project";
    writeGenerated(project, 100);
    ProjectCompiles compiles(folder.root, project / "Main.kivo");
    const std::string narrowed = moduleBody(compiles.cold(nullptr, true));
    ASSERT_FALSE(narrowed.empty());
    EXPECT_TRUE(moduleOfWideCodes(compiles, true) == narrowed);
}

INSTANTIATE_TEST_SUITE_P(Files, GeneratedModuleEquality, ::testing::Values(100, 500, 2000),
    [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "_files"; });

} // namespace
