// A compound's segment changes only when its inputs (Segment::inputKey: its
// text and the interfaces of what it imports) do: cold compiles of a
// generated project before and after each edit, segment by segment. A
// segment whose bytes changed under an unchanged key would be reused stale
// by a compile that keeps segments; a key that changes more widely than the
// edit recompiles more than it needs.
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

// Everything the compile made of the segment's inputs.
bool sameOutput(const Helium::Segment& a, const Helium::Segment& b)
{
    auto pieces = [](const Helium::Segment& s) {
        std::vector<std::array<uint64_t, 4>> out;
        for (const Helium::Segment::Piece& p : s.pieces)
            out.push_back({p.step, p.order, p.offset, p.length});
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
        pieces(a) == pieces(b) && relocations(a) == relocations(b) && natives(a) == natives(b);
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
        std::set<std::string> changedKeys;
    };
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
    };
    std::map<std::string, Helium::Segment> before = compoundSegments(project / "Main.kivo");
    ASSERT_EQ(before.size(), 7u);
    for (const Edit& edit : edits) {
        const fs::path edited = project / edit.file;
        std::string text = readText(edited);
        if (*edit.from) {
            const size_t at = text.find(edit.from);
            ASSERT_NE(at, std::string::npos) << edit.what;
            text.replace(at, std::string(edit.from).size(), edit.to);
        }
        writeText(edited, text);
        std::map<std::string, Helium::Segment> after = compoundSegments(project / "Main.kivo");
        ASSERT_EQ(after.size(), before.size()) << edit.what;
        std::set<std::string> changedKeys;
        for (const auto& [name, segment] : after) {
            const Helium::Segment& old = before.at(name);
            const bool sameKey = segment.inputKey() == old.inputKey();
            if (!sameKey)
                changedKeys.insert(name);
            EXPECT_TRUE(!sameKey || sameOutput(segment, old))
                << edit.what << ": " << name << " changed under the same inputs";
        }
        EXPECT_EQ(changedKeys, edit.changedKeys) << edit.what;
        before = std::move(after);
    }
    fs::remove_all(root);
}

} // namespace
