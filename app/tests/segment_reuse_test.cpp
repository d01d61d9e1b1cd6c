// A compound's segment changes only when its inputs (Segment::inputKey: its
// text and the interfaces of what it imports) do: cold compiles of a
// generated project before and after each edit, segment by segment. A
// segment whose bytes changed under an unchanged key would be reused stale
// by a compile that keeps segments; a key that changes more widely than the
// edit recompiles more than it needs.
#include "app/tests/support/compile_test_support.h"
#include "app/tests/support/compound_segments.h"
#include "bench/support/generated_project.h"
#include "compiler/components/compiler.h"
#include "compiler/link/module_split.h"
#include "compiler/link/segment.h"
#include "core/tests/support/scratch_folder.h"
#include "core/tests/support/text_files.h"
#include "ide/project/drives/ide_drive.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/object/component_type_registry.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using KivoTest::compoundSegments;
using KivoTest::readText;
using KivoTest::writeText;

namespace fs = std::filesystem;

// Everything the compile made of the segment's inputs, but the pieces'
// order numbers: the compound's place in the compile order, which the link
// is given with the segments.
bool sameOutput(const Helium::Segment& a, const Helium::Segment& b)
{
    auto pieces = [](const Helium::Segment& s) {
        std::vector<std::array<uint64_t, 3>> out;
        for (const Helium::Segment::Piece& p : s.pieces)
            out.push_back({p.step, p.offset, p.length});
        return out;
    };
    auto relocations = [](const Helium::Segment& s) {
        std::vector<std::array<uint64_t, 4>> out;
        for (const Helium::Segment::Relocation& r : s.relocations)
            out.push_back({r.at, r.target, uint64_t(r.kind), r.from});
        return out;
    };
    auto natives = [](const Helium::Segment& s) {
        std::vector<std::pair<uint64_t, uint32_t>> out;
        for (const Helium::Segment::Native& n : s.natives)
            out.emplace_back(n.position, n.type);
        return out;
    };
    return a.data == b.data && a.interface == b.interface && a.debugLocationCount == b.debugLocationCount &&
        a.unitCount == b.unitCount && a.file == b.file && pieces(a) == pieces(b) && relocations(a) == relocations(b) &&
        natives(a) == natives(b);
}

TEST(SegmentInputs, ASegmentChangesOnlyWhenItsInputsDo)
{
    const std::string root = KivoTest::scratchFolder("segment_inputs");
    ASSERT_FALSE(root.empty());
    const fs::path project = fs::path(root) / "project";
    fs::create_directories(project);
    // Main holds one of each.
    for (const auto& [name, text] : BenchProject::projectFiles(6, 20, 4))
        writeText(project / name, text);

    struct Edit {
        const char* what;
        const char* file;
        const char* from;
        const char* to;
        std::set<std::string> changedKeys; // a compound that appears or goes among them
        // A file written before the edit (with text) or removed (without).
        const char* otherFile = nullptr;
        const char* otherText = nullptr;
    };
    // Loaded and compiled before every other file: the files and units after
    // it are numbered one further on while it is there.
    const char* const first = "Item {\n    property Int z: 1\n}\n";
    const Edit edits[] = {
        {"a touch", "C3.kivo", "", "", {}},
        {"a constant inside a function body", "C3.kivo", " + 1\n        }\n        return total",
            " + 2\n        }\n        return total", {"C3.C3"}},
        // The code moves; what Main copies names it by place.
        {"a statement added to a function body", "C3.kivo", "        return total",
            "        total += 3\n        return total", {"C3.C3"}},
        // Main's copy of C3's instance holds the value.
        {"a default value", "C3.kivo", "property Int c: 3", "property Int c: 4", {"C3.C3", "Main.Main"}},
        {"a binding's expression", "C3.kivo", "a * 3 + 0", "a * 3 + 7", {"C3.C3"}},
        // Main's unit image copies C3's instance: it imports C3.
        {"a property's type", "C3.kivo", "property Int b0: ", "property Float b0: ", {"C3.C3", "Main.Main"}},
        {"an object's value in the importer", "Main.kivo", "c5: C5 { }", "c5: C5 { a: 9 }", {"Main.Main"}},
        {"the binding changed back", "C3.kivo", "a * 3 + 7", "a * 3 + 0", {"C3.C3"}},
        {"a file loaded before the others appears", "Main.kivo", "Item {\n", "Item {\n    property A0 a0: A0 { }\n",
            {"A0.A0", "Main.Main"}, "A0.kivo", first},
        {"and goes", "Main.kivo", "    property A0 a0: A0 { }\n", "", {"A0.A0", "Main.Main"}, "A0.kivo", nullptr},
    };
    std::map<std::string, Helium::Segment> before = compoundSegments(project / "Main.kivo");
    ASSERT_EQ(before.size(), 7u);
    for (const Edit& edit : edits) {
        if (edit.otherFile && edit.otherText)
            writeText(project / edit.otherFile, edit.otherText);
        else if (edit.otherFile)
            fs::remove(project / edit.otherFile);
        const fs::path edited = project / edit.file;
        std::string text = readText(edited);
        if (*edit.from) {
            const size_t at = text.find(edit.from);
            ASSERT_NE(at, std::string::npos) << edit.what;
            text.replace(at, std::string(edit.from).size(), edit.to);
        }
        writeText(edited, text);
        std::map<std::string, Helium::Segment> after = compoundSegments(project / "Main.kivo");
        std::set<std::string> changedKeys;
        for (const auto& [name, segment] : before) {
            if (!after.count(name))
                changedKeys.insert(name);
        }
        for (const auto& [name, segment] : after) {
            const auto found = before.find(name);
            if (found == before.end()) {
                changedKeys.insert(name);
                continue;
            }
            const Helium::Segment& old = found->second;
            const bool sameKey = segment.inputKey() == old.inputKey();
            if (!sameKey)
                changedKeys.insert(name);
            EXPECT_TRUE(!sameKey || sameOutput(segment, old))
                << edit.what << ": " << name << " changed under the same inputs";
        }
        EXPECT_EQ(changedKeys, edit.changedKeys) << edit.what;
        // The added file comes first, so the others' places moved.
        if (edit.otherText) {
            ASSERT_TRUE(after.count("A0.A0") && after.count("C0.C0")) << edit.what;
            EXPECT_LT(after.at("A0.A0").pieces.front().order, after.at("C0.C0").pieces.front().order) << edit.what;
        }
        before = std::move(after);
    }
    fs::remove_all(root);
}

// The words of the module's own segment that name a compound's data (its
// module record's unit image, member list and source text, machine tables'
// condition code and value lists), with their kinds and values as the
// segment holds them.
std::vector<std::array<uint64_t, 3>> moduleWordsNamingCompounds(const fs::path& main)
{
    std::vector<std::array<uint64_t, 3>> words;
    BuiltinComponentTypes::install();
    ComponentTypeRegistry::registerBuiltins();
    FS::Drive* drive = KivoIDEDrive::shared();
    drive->retain();
    {
        Helium::Compiler compiler;
        compiler.setKeepsSegments(true);
        EXPECT_FALSE(compiler.compile(FS::Path(drive, KString::fromUtf8(main.string()))).isEmpty());
        for (const Helium::Error& error : compiler.errors())
            ADD_FAILURE() << error.toString().toUtf8().toStdString();
        EXPECT_TRUE(compiler.linkedThroughSegments());
        for (const Helium::Segment& segment :
            compiler.segments() ? *compiler.segments() : std::vector<Helium::Segment>()) {
            if (segment.name.toUtf8().toStdString() != Helium::ModuleSegmentName)
                continue;
            for (const Helium::Segment::Relocation& relocation : segment.relocations) {
                if (relocation.target == Helium::Segment::SelfTarget)
                    continue;
                const bool wide = relocation.kind != Helium::Segment::RelocationKind::DataOffset32 &&
                    relocation.kind != Helium::Segment::RelocationKind::Export32;
                uint64_t value = 0;
                std::memcpy(&value, segment.data.data() + relocation.at, wide ? 8 : 4);
                words.push_back({relocation.at, uint64_t(relocation.kind), value});
            }
        }
    }
    drive->release();
    return words;
}

// The module's own records and tables name each compound's code and unit
// image by exported place: a statement added to one compound's body (in a
// component with a state machine, whose entries name condition code) moves
// that data, and leaves every such word as it was.
TEST(SegmentInputs, TheModulesWordsNamingACompoundFollowItsBodyEdits)
{
    const std::string root = KivoTest::scratchFolder("segment_module_words");
    ASSERT_FALSE(root.empty());
    const fs::path project = fs::path(root) / "project";
    fs::create_directories(project);
    for (const auto& [name, text] : BenchProject::projectFiles(6, 20, 4))
        writeText(project / name, text);
    // A condition of the machine of C3, compiled with C3's code.
    const fs::path states = project / "C3.states.kivo";
    std::string machine = readText(states);
    const std::string state = "State { id: 1\n name: \"A\" }";
    const size_t at = machine.find(state);
    ASSERT_NE(at, std::string::npos);
    machine.replace(at, state.size(),
        "State { id: 1\n name: \"A\"\n"
        "    transitions: [ System.Vador.Transition { to: 2; trigger: \"go(n)\"; condition: \"n > 3\" } ] }");
    writeText(states, machine);
    const fs::path component = project / "C3.kivo";
    std::string declared = readText(component);
    const std::string property = "    property Int c: 3\n";
    const size_t declaredAt = declared.find(property);
    ASSERT_NE(declaredAt, std::string::npos);
    declared.insert(declaredAt + property.size(), "    event go(Int n)\n");
    writeText(component, declared);
    const std::vector<std::array<uint64_t, 3>> before = moduleWordsNamingCompounds(project / "Main.kivo");
    ASSERT_FALSE(before.empty());
    for (const auto& word : before)
        EXPECT_NE(word[1], uint64_t(Helium::Segment::RelocationKind::DataOffset)) << "at " << word[0];

    const fs::path edited = project / "C3.kivo";
    std::string text = readText(edited);
    const size_t body = text.find("        return total");
    ASSERT_NE(body, std::string::npos);
    text.insert(body, "        total += 3\n        total += 4\n");
    writeText(edited, text);
    EXPECT_EQ(moduleWordsNamingCompounds(project / "Main.kivo"), before);
    fs::remove_all(root);
}

// Words of an importer that name another compound's meta-object by data
// offset stay valid across a body edit of that compound: its meta-objects
// are written before any of its code, so a longer body moves nothing they
// name. The importer keeps its key and its bytes.
TEST(SegmentInputs, WordsNamingAMetaObjectSurviveALongerBodyBeforeThem)
{
    const std::string root = KivoTest::scratchFolder("segment_meta_offsets");
    ASSERT_FALSE(root.empty());
    const fs::path project = KivoTest::copiedRunFixture(root, "method_calls");
    const std::string app = "App.App", adder = "Adder.Adder";
    const std::map<std::string, Helium::Segment> before = compoundSegments(project / "App.kivo");
    ASSERT_TRUE(before.count(app) && before.count(adder));
    // The importer names the compound's data by offset (not only by place).
    const Helium::Segment& importer = before.at(app);
    size_t byOffset = 0;
    for (const Helium::Segment::Relocation& relocation : importer.relocations) {
        if (relocation.target != Helium::Segment::SelfTarget &&
            importer.imports[relocation.target].name.toUtf8().toStdString().find(adder) != std::string::npos &&
            relocation.kind == Helium::Segment::RelocationKind::DataOffset)
            ++byOffset;
    }
    EXPECT_GT(byOffset, 0u);

    // The first function's body, the code written first, made longer.
    const fs::path edited = project / "Adder.kivo";
    std::string text = readText(edited);
    const std::string from = "        return base + n\n";
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, from.size(), "        var sum = base\n        sum += n\n        sum += 0\n        return sum\n");
    writeText(edited, text);
    const std::map<std::string, Helium::Segment> after = compoundSegments(project / "App.kivo");
    ASSERT_TRUE(after.count(app) && after.count(adder));
    EXPECT_NE(after.at(adder).data, before.at(adder).data) << "the edit changed nothing";
    EXPECT_EQ(after.at(adder).interface, before.at(adder).interface);
    EXPECT_TRUE(after.at(app).inputKey() == importer.inputKey());
    EXPECT_TRUE(sameOutput(after.at(app), importer)) << "the importer changed under a body edit of its import";
    fs::remove_all(root);
}

} // namespace
