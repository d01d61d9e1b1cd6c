// Debug locations in segments: a compile with debug data numbers its
// locations one run per compound, in link order, and its segments name them
// from their run's start. A cold compile's module comes out of the link with
// the bytes it wrote, every compound's run lies where the link places it,
// and a sub-compile's segments linked with the kept ones give the cold bytes
// of the edited sources.
#include "app/tests/support/compile_test_support.h"
#include "app/tests/support/compound_segments.h"
#include "bench/support/generated_project.h"
#include "compiler/components/compiler.h"
#include "compiler/link/module_link.h"
#include "compiler/link/module_split.h"
#include "compiler/link/segment.h"
#include "core/tests/support/scratch_folder.h"
#include "core/tests/support/text_files.h"
#include "ide/project/drives/ide_drive.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/debug/debug_data.h"
#include "vm/object/component_type_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using KivoTest::moduleBody;
using KivoTest::writeText;

namespace fs = std::filesystem;

struct DebugCompile {
    KString module;
    KString written;
    bool linked = false;
    std::vector<Helium::Segment> segments;
    std::unique_ptr<Helium::Debug::Data> debug;
    std::vector<std::string> errors;
    // Which compound added each run of locations: (first index, order).
    std::vector<std::pair<uint32_t, uint32_t>> runs;
};

// A compile of main with debug data; keeping: its segments are kept (and
// must be relocatable); compiled: only those files' compounds.
DebugCompile compileWithDebugData(const fs::path& main, bool keeping, const std::vector<fs::path>& compiled = {})
{
    BuiltinComponentTypes::install();
    ComponentTypeRegistry::registerBuiltins();
    FS::Drive* drive = KivoIDEDrive::shared();
    drive->retain();
    DebugCompile result;
    result.debug = std::make_unique<Helium::Debug::Data>();
    {
        Helium::Compiler compiler;
        compiler.setKeepsSegments(keeping);
        compiler.setKeepsWrittenImage(true);
        if (!compiled.empty()) {
            std::vector<KString> paths;
            for (const fs::path& file : compiled)
                paths.push_back(KString::fromUtf8(file.string()));
            compiler.setCompiledFiles(paths);
        }
        result.module = compiler.compile(FS::Path(drive, KString::fromUtf8(main.string())), result.debug.get());
        result.module.ensureOwned();
        result.written = compiler.image().image();
        result.written.ensureOwned();
        result.linked = compiler.linkedThroughSegments();
        result.runs = compiler.image().locationRuns();
        if (compiler.segments())
            result.segments = *compiler.segments();
        result.errors = KivoTest::errorTexts(compiler.errors());
    }
    drive->release();
    return result;
}

std::string bytesOf(const KString& text)
{
    return std::string(text.constData(), size_t(text.length()));
}

// How many relocations of the kind the segments hold; imported: only those
// naming another segment, or only their own.
size_t locationWords(const DebugCompile& compile, Helium::Segment::RelocationKind kind, bool imported = false)
{
    size_t count = 0;
    for (const Helium::Segment& segment : compile.segments) {
        for (const Helium::Segment::Relocation& relocation : segment.relocations)
            count += relocation.kind == kind && (relocation.target != Helium::Segment::SelfTarget) == imported;
    }
    return count;
}

// Where the contract between the segments and the debug data breaks, or
// empty: the runs, each segment's at the sum of the counts before it, cover
// the data's locations; every value record's location lies in its
// compound's run (the unit of compound n is segment n); and every location
// word a segment relocates names a location of the run it targets.
std::string contractBreach(const DebugCompile& compile)
{
    std::vector<uint32_t> bases;
    uint32_t total = 0;
    for (const Helium::Segment& segment : compile.segments) {
        bases.push_back(total);
        total += segment.debugLocationCount;
    }
    if (total != compile.debug->locationCount())
        return "the runs hold " + std::to_string(total) + " locations, the data " +
            std::to_string(compile.debug->locationCount());
    for (const Helium::Debug::ValueRecord* record : compile.debug->records()) {
        if (record->locationIndex <= 0)
            continue;
        const size_t compound = size_t(record->compoundId);
        if (compound >= compile.segments.size() || uint32_t(record->locationIndex) <= bases[compound] ||
            uint32_t(record->locationIndex) > bases[compound] + compile.segments[compound].debugLocationCount)
            return "value record " + std::to_string(record->index) + " of compound " + std::to_string(compound) +
                " names location " + std::to_string(record->locationIndex) + " outside its run";
    }
    std::map<std::string, const Helium::Segment*> byName;
    for (const Helium::Segment& segment : compile.segments)
        byName[segment.name.toUtf8().toStdString()] = &segment;
    for (const Helium::Segment& segment : compile.segments) {
        for (const Helium::Segment::Relocation& relocation : segment.relocations) {
            using Kind = Helium::Segment::RelocationKind;
            if (relocation.kind == Kind::CellLocation) {
                // Its index counts in the run of the compound it names.
                const Helium::Segment* target = &segment;
                if (relocation.target != Helium::Segment::SelfTarget) {
                    const auto found = relocation.target < segment.imports.size()
                        ? byName.find(segment.imports[relocation.target].name.toUtf8().toStdString())
                        : byName.end();
                    target = found == byName.end() ? nullptr : found->second;
                }
                if (!target || relocation.from == 0 || relocation.from > target->debugLocationCount)
                    return segment.name.toUtf8().toStdString() + ": a cell's location at " +
                        std::to_string(relocation.at) + " names " + std::to_string(relocation.from) +
                        " of no run it has";
                continue;
            }
            if (relocation.kind != Kind::DebugLocation && relocation.kind != Kind::DebugLocationField)
                continue;
            uint32_t index = 0;
            std::memcpy(&index, segment.data.data() + relocation.at, 4);
            if (relocation.kind == Kind::DebugLocationField)
                index >>= Helium::Segment::DebugLocationFieldShift;
            if (relocation.target != Helium::Segment::SelfTarget || index == 0 || index > segment.debugLocationCount)
                return segment.name.toUtf8().toStdString() + ": a location word at " + std::to_string(relocation.at) +
                    " names " + std::to_string(index) + " of " + std::to_string(segment.debugLocationCount);
        }
    }
    return std::string();
}

// The compound that added a location, by the runs: 0 for the module's
// steps or an index past them.
uint32_t ownerOf(const DebugCompile& compile, int32_t index)
{
    uint32_t owner = 0;
    for (const auto& [first, order] : compile.runs) {
        if (first > uint32_t(index))
            break;
        owner = order;
    }
    return uint32_t(index) <= compile.debug->locationCount() ? owner : 0;
}

// Every fixture project and the generated project: the cold compile with
// debug data splits into segments that are kept (so each compound's
// locations are one run, in compound order, and every location, the cells'
// too, is noted), and its segments link to the bytes it wrote, so each
// location word's index is its run's start (the link's) plus what its
// segment holds; every value record names a location of its own compound's
// run.
TEST(DebugLocationSegments, AColdCompileWithDebugDataLinksToTheBytesItWrote)
{
    const std::string root = KivoTest::scratchFolder("debug_location_link");
    ASSERT_FALSE(root.empty());
    std::vector<fs::path> mains;
    for (const fs::path& fixture : KivoTest::runFixturesCompiledHere())
        mains.push_back(fixture / "App.kivo");
    const fs::path generated = fs::path(root) / "generated";
    fs::create_directories(generated);
    for (const auto& [name, text] : BenchProject::projectFiles(500, 20, 4))
        writeText(generated / name, text);
    mains.push_back(generated / "Main.kivo");
    size_t withLocations = 0;
    for (const fs::path& main : mains) {
        SCOPED_TRACE(main.string());
        const DebugCompile compile = compileWithDebugData(main, true);
        if (!compile.errors.empty() || compile.module.isEmpty())
            continue; // a fixture that expects compile errors
        EXPECT_TRUE(compile.linked) << "the module did not come out of the link";
        EXPECT_FALSE(compile.segments.empty()) << "no segment kept";
        EXPECT_EQ(contractBreach(compile), "");
        EXPECT_TRUE(bytesOf(compile.module) == bytesOf(compile.written)) << "the link changed the written bytes";
        withLocations += compile.debug->locationCount() != 0;
        for (const Helium::Debug::ValueRecord* record : compile.debug->records()) {
            if (record->locationIndex > 0) {
                EXPECT_EQ(ownerOf(compile, record->locationIndex), uint32_t(record->compoundId))
                    << "value record " << record->index << " names location " << record->locationIndex;
            }
        }
    }
    EXPECT_GT(withLocations, mains.size() / 2);
    fs::remove_all(root);
}

// A project of code, bindings, a literal for a state and literals stored
// into property cells: of an Int, a Bool and a String, in a compound's own
// instance and, in an importer's copy of it, one the copy keeps (naming the
// copied compound's location) and one the importer writes over.
const std::vector<std::pair<std::string, std::string>> CellProject = {
    {"Counter.kivo",
        "Item as counter {\n"
        "    property Int base: 2 + 2\n"
        "    property Int doubled: base * 2 + 1\n"
        "    function step(Int n) -> Int {\n"
        "        if (n < 2) {\n"
        "            return base + n\n"
        "        }\n"
        "        return step(n - 1) + base\n"
        "    }\n"
        "    property Int level: base + 1\n"
        "    property Bool shown: true\n"
        "    level@A: 300\n"
        "}\n"},
    {"Counter.states.kivo",
        "System.Vador.Machine {\n    elementName: \"Counter\"\n    State { id: 1\n name: \"A\" }\n"
        "    State { id: 2\n name: \"B\" }\n}\n"},
    {"Label.kivo",
        "Item {\n"
        "    property Int size: 7\n"
        "    property String title: \"label\"\n"
        "    property Int spare: size + 1\n"
        "    function grow(Int n) -> Int {\n"
        "        return size * n + 1\n"
        "    }\n"
        "}\n"},
    {"App.kivo",
        "Item {\n"
        "    property Counter counter: Counter { }\n"
        "    property Label label: Label {\n"
        "        size: 9\n"
        "    }\n"
        "    property Int total: counter.step(3) + label.grow(2)\n"
        "    function twice(Int n) -> Int {\n"
        "        return counter.step(n) * 2\n"
        "    }\n"
        "}\n"},
};

// The segments of a compile with debug data keep the contract, and an edit
// recompiled by a sub-compile with debug data, linked with the kept segments
// of the compounds it did not compile, gives the cold bytes of the edited
// sources: a body edit (the edited compound's run grows, the later ones
// move, and with them the locations the importer's copy of a later
// compound holds), a property's type and an added child (the importer,
// which copies the edited compound's instance, is compiled too).
TEST(DebugLocationSegments, ASubCompilesSegmentsLinkWithTheKeptOnesToTheColdBytes)
{
    const std::string root = KivoTest::scratchFolder("debug_location_edits");
    ASSERT_FALSE(root.empty());
    struct Edit {
        const char* what;
        const char* file;
        const char* from;
        const char* to;
        std::vector<const char*> compiled;
    };
    const Edit edits[] = {
        {"a body edit", "Counter.kivo", "        return step(n - 1) + base\n",
            "        var more = n * 3 + base\n        return step(n - 1) + more\n", {"Counter.kivo"}},
        {"a property's type", "Label.kivo", "property Int spare", "property Float spare", {"Label.kivo", "App.kivo"}},
        {"an added child", "Counter.kivo", "    level@A: 300\n",
            "    level@A: 300\n    Item {\n        property Int k: counter.base * 2\n    }\n",
            {"Counter.kivo", "App.kivo"}},
        // Its cell's literal comes later in the compound's run: the
        // importer's copy names it by its new place.
        {"a binding before a cell's literal", "Counter.kivo", "property Int level: base + 1",
            "property Int level: base + doubled + 1", {"Counter.kivo", "App.kivo"}},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        const fs::path folder = fs::path(root) / "project";
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const auto& [name, text] : CellProject)
            writeText(folder / name, text);
        const DebugCompile before = compileWithDebugData(folder / "App.kivo", true);
        ASSERT_TRUE(before.errors.empty()) << ::testing::PrintToString(before.errors);
        ASSERT_TRUE(before.linked);
        ASSERT_FALSE(before.segments.empty());
        EXPECT_TRUE(bytesOf(before.module) == bytesOf(before.written));
        EXPECT_EQ(contractBreach(before), "");
        using Kind = Helium::Segment::RelocationKind;
        EXPECT_GT(locationWords(before, Kind::DebugLocation), 0u);
        EXPECT_GT(locationWords(before, Kind::DebugLocationField), 0u);
        EXPECT_GT(locationWords(before, Kind::CellLocation), 0u);
        EXPECT_GT(locationWords(before, Kind::CellLocation, true), 0u);

        ASSERT_TRUE(KivoTest::replaceInFile(folder / edit.file, edit.from, edit.to));
        const DebugCompile after = compileWithDebugData(folder / "App.kivo", true);
        ASSERT_TRUE(after.errors.empty()) << after.errors.front();
        ASSERT_FALSE(after.segments.empty());
        EXPECT_EQ(contractBreach(after), "");
        std::vector<fs::path> compiled;
        for (const char* file : edit.compiled)
            compiled.push_back(folder / file);
        const DebugCompile sub = compileWithDebugData(folder / "App.kivo", true, compiled);
        ASSERT_TRUE(sub.errors.empty()) << sub.errors.front();
        ASSERT_FALSE(sub.segments.empty());

        // In the cold compile's order: the module's own segment (its steps
        // number no location of their own here), each compiled compound's
        // from the sub-compile, every other one kept from before the edit.
        auto byName = [](const DebugCompile& compile) {
            std::map<std::string, const Helium::Segment*> named;
            for (const Helium::Segment& segment : compile.segments)
                named[segment.name.toUtf8().toStdString()] = &segment;
            return named;
        };
        const auto kept = byName(before);
        const auto recompiled = byName(sub);
        EXPECT_EQ(after.segments.front().debugLocationCount, 0u);
        std::vector<const Helium::Segment*> order{&after.segments.front()};
        // The same with only the edited file's compounds recompiled.
        std::vector<const Helium::Segment*> editedOnly{&after.segments.front()};
        size_t taken = 0;
        for (size_t i = 1; i < after.segments.size(); ++i) {
            const std::string name = after.segments[i].name.toUtf8().toStdString();
            const std::string file = after.segments[i].file.toUtf8().toStdString();
            const auto fresh = recompiled.find(name);
            const auto old = kept.find(name);
            bool ofCompiledFile = false;
            for (const fs::path& compiledFile : compiled)
                ofCompiledFile = ofCompiledFile || file == compiledFile.string();
            const bool edited = file == (folder / edit.file).string();
            ASSERT_NE(ofCompiledFile ? fresh : old, ofCompiledFile ? recompiled.end() : kept.end()) << name;
            order.push_back(ofCompiledFile ? fresh->second : old->second);
            taken += ofCompiledFile;
            if (old != kept.end() || edited)
                editedOnly.push_back(edited ? fresh->second : old->second);
        }
        EXPECT_EQ(taken, edit.compiled.size());
        // Where an importer is compiled too, the kept one is refused: it was
        // compiled against another interface of the edited compound.
        if (edit.compiled.size() > 1) {
            testing::internal::CaptureStdout();
            const bool linksKept = Helium::linkSegments(editedOnly).has_value();
            const std::string printed = testing::internal::GetCapturedStdout();
            EXPECT_FALSE(linksKept) << "the importer's kept segment links with the edited compound";
            EXPECT_NE(printed.find("compiled against another interface"), std::string::npos) << printed;
        }
        const std::optional<Helium::LinkedModule> linked = Helium::linkSegments(order);
        ASSERT_TRUE(linked.has_value());
        EXPECT_EQ(linked->debugLocationCount, after.debug->locationCount());
        ASSERT_GT(linked->image.size(), 4u);
        EXPECT_TRUE(linked->image.substr(4) == moduleBody(after.module))
            << "the kept and recompiled segments link to other bytes than the cold compile";
    }
    fs::remove_all(root);
}

} // namespace
