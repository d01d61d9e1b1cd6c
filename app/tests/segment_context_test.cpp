// A compound's segment is made from its own text and the interfaces of what
// it imports: the same bytes whatever other compounds are compiled with it
// and in what order. Each compound's segment of a whole project's compile is
// compared with its segment from a compile holding only it, its imports and
// a main file that names it.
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
#include "vm/object/component_type_registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using KivoTest::compoundSegments;
using KivoTest::readText;
using KivoTest::writeText;

namespace fs = std::filesystem;

// Where two segments of one compound differ, in words: empty when their
// data, pieces (but their order numbers, which the link assigns),
// relocations (targets by the imported compound's name), imports, natives,
// functions, debug, unit and file counts and interface are the same.
std::string differences(const Helium::Segment& a, const Helium::Segment& b)
{
    std::ostringstream out;
    auto stepAt = [](const Helium::Segment& s, uint64_t at) -> long {
        for (const Helium::Segment::Piece& p : s.pieces) {
            if (at >= p.offset && at < p.offset + p.length)
                return long(p.step);
        }
        return -1;
    };
    if (a.pieces.size() != b.pieces.size())
        out << "pieces " << a.pieces.size() << " against " << b.pieces.size() << "\n";
    for (size_t i = 0; i < std::min(a.pieces.size(), b.pieces.size()); ++i) {
        const Helium::Segment::Piece& p = a.pieces[i];
        const Helium::Segment::Piece& q = b.pieces[i];
        if (p.step != q.step || p.offset != q.offset || p.length != q.length)
            out << "piece " << i << ": step " << p.step << " at " << p.offset << " length " << p.length
                << " against step " << q.step << " at " << q.offset << " length " << q.length << "\n";
    }
    if (a.data.size() != b.data.size())
        out << "data " << a.data.size() << " against " << b.data.size() << " bytes\n";
    size_t shown = 0;
    for (size_t i = 0; i < std::min(a.data.size(), b.data.size()) && shown < 40; i += 8) {
        uint64_t x = 0;
        uint64_t y = 0;
        const size_t n = std::min<size_t>(8, std::min(a.data.size(), b.data.size()) - i);
        std::memcpy(&x, a.data.data() + i, n);
        std::memcpy(&y, b.data.data() + i, n);
        if (x != y) {
            out << "word at " << i << " (step " << stepAt(a, i) << "): " << std::hex << x << " against " << y
                << std::dec << "\n";
            ++shown;
        }
    }
    auto importName = [](const Helium::Segment& s, uint32_t target) {
        return target == Helium::Segment::SelfTarget ? std::string("self")
                                                     : s.imports[target].name.toUtf8().toStdString();
    };
    std::map<std::string, Helium::SegmentDigest> importsA;
    std::map<std::string, Helium::SegmentDigest> importsB;
    for (const Helium::Segment::Import& i : a.imports)
        importsA[i.name.toUtf8().toStdString()] = i.interface;
    for (const Helium::Segment::Import& i : b.imports)
        importsB[i.name.toUtf8().toStdString()] = i.interface;
    for (const auto& [name, digest] : importsA) {
        if (!importsB.count(name))
            out << "import " << name << " only in the first\n";
        else if (importsB[name] != digest)
            out << "import " << name << " of another interface\n";
    }
    for (const auto& [name, digest] : importsB) {
        if (!importsA.count(name))
            out << "import " << name << " only in the second\n";
    }
    if (a.relocations.size() != b.relocations.size())
        out << "relocations " << a.relocations.size() << " against " << b.relocations.size() << "\n";
    shown = 0;
    for (size_t i = 0; i < std::min(a.relocations.size(), b.relocations.size()) && shown < 20; ++i) {
        const Helium::Segment::Relocation& r = a.relocations[i];
        const Helium::Segment::Relocation& s = b.relocations[i];
        if (r.at != s.at || r.kind != s.kind || r.from != s.from ||
            importName(a, r.target) != importName(b, s.target)) {
            out << "relocation " << i << ": at " << r.at << " (step " << stepAt(a, r.at) << ") kind "
                << uint32_t(r.kind) << " to " << importName(a, r.target) << " against at " << s.at << " kind "
                << uint32_t(s.kind) << " to " << importName(b, s.target) << "\n";
            ++shown;
        }
    }
    if (a.natives.size() != b.natives.size())
        out << "natives " << a.natives.size() << " against " << b.natives.size() << "\n";
    for (size_t i = 0; i < std::min(a.natives.size(), b.natives.size()); ++i) {
        if (a.natives[i].position != b.natives[i].position || a.natives[i].type != b.natives[i].type)
            out << "native " << i << " differs\n";
    }
    if (a.functions.size() != b.functions.size())
        out << "functions " << a.functions.size() << " against " << b.functions.size() << "\n";
    for (size_t i = 0; i < std::min(a.functions.size(), b.functions.size()); ++i) {
        const Helium::Segment::Function& f = a.functions[i];
        const Helium::Segment::Function& g = b.functions[i];
        if (f.offset != g.offset || f.result != g.result || f.parameters != g.parameters)
            out << "function " << i << " differs\n";
    }
    if (a.debugLocationCount != b.debugLocationCount)
        out << "debug locations " << a.debugLocationCount << " against " << b.debugLocationCount << "\n";
    if (a.unitCount != b.unitCount || a.file != b.file)
        out << "units " << a.unitCount << " against " << b.unitCount << ", file " << a.file.toStdString() << " against "
            << b.file.toStdString() << "\n";
    if (a.interface != b.interface)
        out << "interface digest differs\n";
    return out.str();
}

struct Project {
    const char* what;
    // The project's files: (name, text) pairs, and the main file's name.
    std::vector<std::pair<std::string, std::string>> files;
    std::string main;
    // Each compound to compile alone: (qualified name, a main file naming
    // it).
    std::vector<std::pair<std::string, std::string>> alone;
};

std::vector<std::pair<std::string, std::string>> fixtureFiles(const std::string& name)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(KIVO_FIXTURES_DIR) / "run" / name)) {
        if (entry.path().extension() == ".kivo")
            files.emplace_back(entry.path().filename().string(), readText(entry.path()));
    }
    return files;
}

std::vector<Project> projects()
{
    std::vector<Project> result;
    {
        Project generated{"the generated project", BenchProject::projectFiles(6, 20, 4), "Main.kivo", {}};
        for (int f = 0; f < 6; ++f) {
            const std::string name = "C" + std::to_string(f);
            generated.alone.emplace_back(
                name + "." + name, "Item {\n    property " + name + " only: " + name + " { }\n}\n");
        }
        // Main's instances in another order.
        std::string reversed = "Item {\n";
        for (int f = 5; f >= 0; --f)
            reversed +=
                "    property C" + std::to_string(f) + " c" + std::to_string(f) + ": C" + std::to_string(f) + " { }\n";
        generated.alone.emplace_back("", reversed + "}\n");
        result.push_back(std::move(generated));
    }
    // Fixture programs with a component of their own: an alias, methods
    // called across files, constructions, a nested tree, and two components
    // whose static members each other's code reads and writes (alone, a
    // component's statics begin the static object; in the whole compile
    // they follow the other's).
    const std::pair<const char*, const char*> fixtures[] = {{"aliases", "Counter"}, {"method_calls", "Adder"},
        {"construct", "Card"}, {"tree", "Box"}, {"static_members", "Counter"}, {"static_members", "Tally"}};
    for (const auto& [fixture, component] : fixtures) {
        const std::string name = component;
        result.push_back({fixture, fixtureFiles(fixture), "App.kivo",
            {{name + "." + name, "Item {\n    property " + name + " only: " + name + " { }\n}\n"}}});
    }
    return result;
}

TEST(SegmentContext, ACompoundsSegmentDoesNotDependOnTheOthersInTheCompile)
{
    const std::string root = KivoTest::scratchFolder("segment_context");
    ASSERT_FALSE(root.empty());
    size_t compared = 0;
    for (const Project& project : projects()) {
        const fs::path folder = fs::path(root) / "project";
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const auto& [name, text] : project.files)
            writeText(folder / name, text);
        const std::map<std::string, Helium::Segment> whole = compoundSegments(folder / project.main);
        for (const auto& [compound, mainText] : project.alone) {
            writeText(folder / "Alone.kivo", mainText);
            const std::map<std::string, Helium::Segment> alone = compoundSegments(folder / "Alone.kivo");
            for (const auto& [name, segment] : alone) {
                if (name == "Alone.Alone" || (!compound.empty() && name != compound))
                    continue;
                const auto found = whole.find(name);
                ASSERT_NE(found, whole.end()) << project.what << ": " << name;
                const std::string diff = differences(found->second, segment);
                EXPECT_TRUE(diff.empty()) << project.what << ", " << name << " alone against the whole:\n" << diff;
                ++compared;
            }
        }
    }
    // The five generated compounds alone, all six in another order, one
    // component of each fixture (two of the static members').
    EXPECT_EQ(compared, 6u + 6u + 6u);
    fs::remove_all(root);
}

// The cold module and every segment of a compile of main (the module's
// own first).
struct Compile {
    KString module;
    std::vector<Helium::Segment> segments;
};

Compile compileKeepingSegments(const fs::path& main)
{
    BuiltinComponentTypes::install();
    ComponentTypeRegistry::registerBuiltins();
    FS::Drive* drive = KivoIDEDrive::shared();
    drive->retain();
    Compile result;
    {
        Helium::Compiler compiler;
        compiler.setKeepsSegments(true);
        result.module = compiler.compile(FS::Path(drive, KString::fromUtf8(main.string())));
        result.module.ensureOwned();
        if (compiler.segments())
            result.segments = *compiler.segments();
    }
    drive->release();
    return result;
}

// An edit that adds a static member to one component moves the stretches of
// the components compiled after it: their segments stay the same, and
// linked with the edited compile's other segments they give its cold bytes
// (the words naming their static members count from their own stretches,
// and the link adds where those land).
TEST(SegmentContext, AStaticAddedToOneComponentKeepsTheOthersSegments)
{
    const std::string root = KivoTest::scratchFolder("segment_statics");
    ASSERT_FALSE(root.empty());
    const fs::path folder = fs::path(root) / "project";
    fs::create_directories(folder);
    for (const auto& [name, text] : fixtureFiles("static_members"))
        writeText(folder / name, text);
    const Compile before = compileKeepingSegments(folder / "App.kivo");
    ASSERT_TRUE(KivoTest::replaceInFile(folder / "Clock.kivo", "    static property Int hour: 9\n",
        "    static property Int hour: 9\n    static property Int minute: 30\n"));
    const Compile after = compileKeepingSegments(folder / "App.kivo");
    ASSERT_FALSE(before.module.isEmpty());
    ASSERT_FALSE(after.module.isEmpty());
    auto named = [](const std::vector<Helium::Segment>& segments, const std::string& suffix) -> const Helium::Segment* {
        for (const Helium::Segment& segment : segments) {
            const std::string name = segment.name.toUtf8().toStdString();
            if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                return &segment;
        }
        return nullptr;
    };
    const Helium::Segment* clockBefore = named(before.segments, "#Clock.Clock");
    const Helium::Segment* clockAfter = named(after.segments, "#Clock.Clock");
    ASSERT_NE(clockBefore, nullptr);
    ASSERT_NE(clockAfter, nullptr);
    EXPECT_GT(clockAfter->staticSize, clockBefore->staticSize);
    // Counter's and Tally's stretches come after Clock's, and the edit
    // leaves their inputs alone.
    std::map<std::string, const Helium::Segment*> kept;
    for (const char* name : {"#Counter.Counter", "#Tally.Tally"}) {
        SCOPED_TRACE(name);
        const Helium::Segment* was = named(before.segments, name);
        const Helium::Segment* now = named(after.segments, name);
        ASSERT_NE(was, nullptr);
        ASSERT_NE(now, nullptr);
        EXPECT_GT(was->staticSize, 0u);
        EXPECT_EQ(differences(*was, *now), "");
        EXPECT_TRUE(was->inputKey() == now->inputKey());
        kept[now->name.toUtf8().toStdString()] = was;
    }
    std::vector<const Helium::Segment*> order;
    for (const Helium::Segment& segment : after.segments) {
        const auto found = kept.find(segment.name.toUtf8().toStdString());
        order.push_back(found == kept.end() ? &segment : found->second);
    }
    const std::optional<Helium::LinkedModule> linked = Helium::linkSegments(order);
    ASSERT_TRUE(linked.has_value());
    // Past the compile serial, the first word.
    ASSERT_GT(linked->image.size(), 4u);
    EXPECT_TRUE(linked->image.substr(4) == KivoTest::moduleBody(after.module));
    fs::remove_all(root);
}

} // namespace
