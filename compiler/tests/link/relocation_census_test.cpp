// Which words of a module name positions in it: a project compiled as it is
// and again with its data moved by a few words (room allocated right after
// the header before the compile starts). Every word that names module data
// by position moves with it; every other byte must stay. A segment's
// relocation list must name exactly the moved words of its compound, so
// this is the oracle a relocation list is checked against.

#include "compiler/components/compiler.h"
#include "support/project_compile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

constexpr size_t Header = FrozenImageWriter::HeaderSize;

struct Census {
    size_t moved64 = 0; // 64-bit words that moved by the shift
    size_t moved32 = 0; // 32-bit words that moved by the shift
    std::vector<size_t> other; // positions (in the plain module) of any other change
    bool sameLength = true;
};

// Compares the plain module with the one whose data after the header moved
// by shift bytes.
Census compare(const KString& plain, const KString& moved, size_t shift)
{
    Census census;
    const size_t n = size_t(plain.length());
    if (size_t(moved.length()) != n + shift) {
        census.sameLength = false;
        return census;
    }
    const char* a = plain.constData();
    const char* b = moved.constData();
    auto at = [&](size_t i) { return i < Header ? i : i + shift; };
    if (std::memcmp(b + Header, std::string(shift, '\0').data(), shift) != 0)
        census.other.push_back(Header);
    // The compile serial (the first 32 bits) differs between any two compiles.
    size_t i = 4;
    while (i < n) {
        if (a[i] == b[at(i)]) {
            ++i;
            continue;
        }
        // A differing byte: a 64-bit word at the 8-aligned position that
        // holds it, or a 32-bit one at its 4-aligned position, moved by shift.
        const size_t w8 = i & ~size_t(7);
        const size_t w4 = i & ~size_t(3);
        uint64_t x = 0, y = 0;
        uint32_t p = 0, q = 0;
        if (w8 + 8 <= n && (w8 >= Header || w8 + 8 <= Header)) {
            std::memcpy(&x, a + w8, 8);
            std::memcpy(&y, b + at(w8), 8);
            if (y - x == shift) {
                ++census.moved64;
                i = w8 + 8;
                continue;
            }
        }
        if (w4 + 4 <= n && (w4 >= Header || w4 + 4 <= Header)) {
            std::memcpy(&p, a + w4, 4);
            std::memcpy(&q, b + at(w4), 4);
            if (uint32_t(q - p) == shift) {
                ++census.moved32;
                i = w4 + 4;
                continue;
            }
        }
        census.other.push_back(i);
        ++i;
    }
    return census;
}

KString compiled(const std::map<std::string, std::string>& files, size_t shift)
{
    const std::unique_ptr<CompiledProject> project =
        compileProjectWith(files, "p/Main.kivo", 0, [shift](Helium::Compiler& compiler) {
            if (shift)
                compiler.image().allocate(shift);
        });
    // Every word the compile noted names data: the module data (also of a
    // compile with errors, whose module step runs all the same) came out of
    // the split and link, not as the written bytes kept after a refusal.
    EXPECT_TRUE(project->compiler->linkedThroughSegments());
    if (project->module.isEmpty() && std::getenv("KIVO_CENSUS_ERRORS")) {
        for (const Helium::Error& error : project->compiler->errors())
            std::printf("%s\n", error.toString().toStdString().c_str());
    }
    return project->module;
}

TEST(RelocationCensus, OnlyWholeWordsNamingPositionsMoveWithTheData)
{
    registerFixtureTypes();
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> projects;
    projects.push_back({"two files",
        {{"p/Main.kivo",
             "FixtureItem as main {\n"
             "    property String title: \"Main \" + Card.label\n"
             "    width: Card.shared + 2\n"
             "    height: main.twice(3)\n"
             "    function twice(Int n) -> Int { return n * 2 + Card.shared }\n"
             "}\n"
             "on start {\n"
             "    System.log(\"start\", main.title, main.width)\n"
             "}\n"},
            {"p/Card.kivo",
                "FixtureItem as card {\n"
                "    static property String label: \"card\"\n"
                "    static property Int shared: 3\n"
                "    property Int count: 3\n"
                "    width: count * 10\n"
                "    function label2() -> String { return \"!\" }\n"
                "}\n"}}});
    const fs::path root = fs::path(KIVO_FIXTURES_DIR) / "compile_types";
    std::vector<fs::path> folders;
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
        if (entry.is_directory())
            folders.push_back(entry.path());
    }
    std::sort(folders.begin(), folders.end());
    for (const fs::path& folder : folders)
        projects.push_back({folder.filename().string(), readProjectFolder(folder.string(), "p/")});

    size_t checked = 0;
    for (const auto& [name, files] : projects) {
        SCOPED_TRACE(name);
        const KString plain = compiled(files, 0);
        if (plain.isEmpty())
            continue; // a project that expects errors
        ++checked;
        for (const size_t shift : {size_t(64), size_t(1) << 20}) {
            const Census census = compare(plain, compiled(files, shift), shift);
            ASSERT_TRUE(census.sameLength);
            EXPECT_TRUE(census.other.empty()) << census.other.size() << " other changes, the first at "
                                              << (census.other.empty() ? 0 : census.other.front());
            std::printf("census %s (%d bytes, shift %zu): %zu 64-bit and %zu 32-bit words moved\n", name.c_str(),
                plain.length(), shift, census.moved64, census.moved32);
        }
    }
    EXPECT_GE(checked, 2u);
}

} // namespace
