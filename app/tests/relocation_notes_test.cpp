// The words a compile notes as naming positions of its module, checked on
// every fixture project under fixtures/run and a generated project against
// the words that move when the module's data moves (the project compiled
// again with room allocated right after the header): a noted word that does
// not move would be relocated wrongly, and a moved word not noted (listed by
// the allocation that holds it) would not be relocated at all.
#include "bench/support/generated_project.h"
#include "compiler/components/compiler.h"
#include "compiler/link/module_link.h"
#include "compiler/link/segment.h"
#include "core/tests/support/scratch_folder.h"
#include "ide/project/drives/ide_drive.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/frozen_string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr size_t Header = FrozenImageWriter::HeaderSize;
constexpr size_t Shift = 64;

// Where an allocation or a labelled word starts, and what it is.
struct Site {
    uint64_t start = 0;
    std::string name;
};

std::string nameOf(const FrozenImageWriter::AllocationSite& site)
{
    std::string file = site.file ? site.file : "?";
    if (!site.line)
        return file; // a label
    for (const char* area : {"/compiler/", "/vm/"}) {
        if (const size_t from = file.rfind(area); from != std::string::npos) {
            file = file.substr(from + 1);
            break;
        }
    }
    return file + ":" + std::to_string(site.line);
}

// A compile of the project at main, with its data moved by shift bytes.
struct Compiled {
    KString module;
    std::vector<uint64_t> noted; // positions, sorted, unique
    std::vector<Site> sites;
    std::vector<FrozenImageWriter::RelativeWord> relative;
    bool linked = false;
    std::vector<Helium::Segment> segments;
};

Compiled compile(const fs::path& main, size_t shift)
{
    FS::Drive* drive = KivoIDEDrive::shared();
    drive->retain();
    Compiled result;
    {
        Helium::Compiler compiler;
        compiler.image().traceAllocations();
        compiler.setKeepsSegments(true);
        if (shift)
            compiler.image().allocate(shift);
        result.module = compiler.compile(FS::Path(drive, KString::fromUtf8(main.string())));
        for (const uint64_t word : compiler.image().offsetWords())
            result.noted.push_back(word >> 1);
        for (const FrozenImageWriter::AllocationSite& site : compiler.image().allocationSites())
            result.sites.push_back({site.start, nameOf(site)});
        result.relative = compiler.image().relativeWords();
        result.linked = compiler.linkedThroughSegments();
        if (compiler.segments())
            result.segments = *compiler.segments();
    }
    drive->release();
    std::sort(result.noted.begin(), result.noted.end());
    result.noted.erase(std::unique(result.noted.begin(), result.noted.end()), result.noted.end());
    return result;
}

// The positions (in the plain module) of the words that moved by the shift:
// 64-bit words at 8-aligned positions, else 32-bit ones at 4-aligned ones.
// Empty with ok false when a byte changed otherwise.
std::vector<uint64_t> movedWords(const KString& plain, const KString& moved, bool& ok)
{
    std::vector<uint64_t> words;
    ok = size_t(moved.length()) == size_t(plain.length()) + Shift;
    if (!ok)
        return words;
    const size_t n = size_t(plain.length());
    const char* a = plain.constData();
    const char* b = moved.constData();
    auto at = [](size_t i) { return i < Header ? i : i + Shift; };
    size_t i = 4; // the compile serial differs between any two compiles
    while (i < n) {
        if (a[i] == b[at(i)]) {
            ++i;
            continue;
        }
        const size_t w8 = i & ~size_t(7), w4 = i & ~size_t(3);
        uint64_t x = 0, y = 0;
        uint32_t p = 0, q = 0;
        if (w8 + 8 <= n && (w8 >= Header || w8 + 8 <= Header)) {
            std::memcpy(&x, a + w8, 8);
            std::memcpy(&y, b + at(w8), 8);
            if (y - x == Shift) {
                words.push_back(w8);
                i = w8 + 8;
                continue;
            }
        }
        if (w4 + 4 <= n && (w4 >= Header || w4 + 4 <= Header)) {
            std::memcpy(&p, a + w4, 4);
            std::memcpy(&q, b + at(w4), 4);
            if (uint32_t(q - p) == Shift) {
                words.push_back(w4);
                i = w4 + 4;
                continue;
            }
        }
        ok = false;
        ++i;
    }
    return words;
}

// Where the function tables at the module's end begin (its size without
// them): the link writes them itself, so their words are moved but not
// noted.
size_t functionTablesAt(const KString& module)
{
    const size_t n = size_t(module.length());
    const char* bytes = module.constData();
    auto wordAt = [&](uint64_t at, uint64_t& value) {
        if (at > n || n - at < 8)
            return false;
        std::memcpy(&value, bytes + at, 8);
        return true;
    };
    uint64_t table = 0, count = 0;
    if (!wordAt(FrozenImageWriter::TypeHooksOffset, table) || !table ||
        !wordAt(table + FrozenString::HandleSize, count))
        return n;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t index = 0, text = 0;
        const uint64_t entry = table + FrozenString::HandleSize + 8 + 16 * i;
        if (!wordAt(entry, index) || !wordAt(entry + 8, text))
            break;
        if (index == FrozenImageWriter::FunctionListEntry)
            return size_t(text & ~uint64_t(3));
    }
    return size_t(table);
}

std::string siteOf(const std::vector<Site>& sites, uint64_t position)
{
    auto after = std::upper_bound(
        sites.begin(), sites.end(), position, [](uint64_t p, const Site& site) { return p < site.start; });
    if (after == sites.begin())
        return "header";
    return std::prev(after)->name;
}

std::vector<fs::path> projects(const fs::path& generated)
{
    std::vector<fs::path> mains;
    std::error_code failure;
    for (const auto& entry : fs::directory_iterator(fs::path(KIVO_FIXTURES_DIR) / "run", failure)) {
        if (fs::exists(entry.path() / "App.kivo") && fs::exists(entry.path() / "expected-output.txt"))
            mains.push_back(entry.path() / "App.kivo");
    }
    std::sort(mains.begin(), mains.end());
    fs::create_directories(generated);
    for (const auto& [name, text] : BenchProject::projectFiles(100, 20, 4))
        std::ofstream(generated / name, std::ios::binary) << text;
    mains.push_back(generated / "Main.kivo");
    return mains;
}

TEST(RelocationNotes, NotedWordsMoveWithTheData)
{
    BuiltinComponentTypes::install();
    ComponentTypeRegistry::registerBuiltins();
    const std::string root = KivoTest::scratchFolder("relocation_notes");
    ASSERT_FALSE(root.empty());
    std::map<std::string, size_t> unnoted;
    size_t moved = 0, noted = 0, checked = 0, relative = 0;
    for (const fs::path& main : projects(fs::path(root) / "generated")) {
        SCOPED_TRACE(main.string());
        const Compiled plain = compile(main, 0);
        if (plain.module.isEmpty())
            continue;
        ++checked;
        bool ok = true;
        const Compiled shifted = compile(main, Shift);
        const std::vector<uint64_t> movedAt = movedWords(plain.module, shifted.module, ok);
        EXPECT_TRUE(ok) << "bytes other than whole words changed when the data moved";
        std::vector<uint64_t> wrong;
        std::set_difference(
            plain.noted.begin(), plain.noted.end(), movedAt.begin(), movedAt.end(), std::back_inserter(wrong));
        EXPECT_TRUE(wrong.empty()) << wrong.size() << " noted words do not move, the first at "
                                   << (wrong.empty() ? 0 : wrong.front()) << " in "
                                   << (wrong.empty() ? "" : siteOf(plain.sites, wrong.front()));
        std::vector<uint64_t> missing;
        std::set_difference(
            movedAt.begin(), movedAt.end(), plain.noted.begin(), plain.noted.end(), std::back_inserter(missing));
        const size_t tablesAt = functionTablesAt(plain.module);
        missing.erase(
            std::remove_if(missing.begin(), missing.end(), [&](uint64_t at) { return at >= tablesAt; }), missing.end());
        const size_t tableWords =
            size_t(std::count_if(movedAt.begin(), movedAt.end(), [&](uint64_t at) { return at >= tablesAt; }));
        for (const uint64_t at : missing)
            ++unnoted[siteOf(plain.sites, at)];
        // A relative word holds its target's distance from its base (tags
        // aside), both inside the module, and does not move with the data.
        size_t wrongRelative = 0;
        for (const FrozenImageWriter::RelativeWord& word : plain.relative) {
            uint64_t value = 0;
            const size_t n = size_t(plain.module.length());
            if (word.at + 8 > n || word.from >= n || word.target >= n) {
                ++wrongRelative;
                continue;
            }
            std::memcpy(&value, plain.module.constData() + word.at, 8);
            if (((value ^ (word.target - word.from)) & ~uint64_t(3)) ||
                std::binary_search(movedAt.begin(), movedAt.end(), word.at))
                ++wrongRelative;
        }
        EXPECT_EQ(wrongRelative, 0u) << "of " << plain.relative.size() << " relative words";
        // The plain compile's segments linked with room after the header give
        // the moved compile's bytes: every relocation lands where the moved
        // compile wrote its word (the words not noted aside).
        EXPECT_TRUE(plain.linked && shifted.linked) << "a compile did not go through the link";
        if (!plain.segments.empty()) {
            Helium::Segment room;
            room.name = KString("room");
            room.linkDigest = plain.segments.front().linkDigest;
            room.data.assign(Shift, '\0');
            room.pieces = {{0, 1, 0, Shift}}; // after the header, before every step
            std::vector<const Helium::Segment*> order{&plain.segments.front(), &room};
            for (size_t i = 1; i < plain.segments.size(); ++i)
                order.push_back(&plain.segments[i]);
            const std::optional<Helium::LinkedModule> linked = Helium::linkSegments(order);
            ASSERT_TRUE(linked.has_value());
            ASSERT_EQ(linked->image.size(), size_t(shifted.module.length()));
            size_t differing = 0;
            for (size_t i = 4; i < linked->image.size(); ++i) {
                if (linked->image[i] == shifted.module.constData()[i])
                    continue;
                const size_t plainAt = i < Header + Shift ? i : i - Shift;
                const bool unnoted = std::any_of(
                    missing.begin(), missing.end(), [&](uint64_t at) { return plainAt >= at && plainAt < at + 8; });
                if (!unnoted)
                    ++differing;
            }
            EXPECT_EQ(differing, 0u) << "bytes of the relinked module differ from the moved compile's";
        }
        relative += plain.relative.size();
        moved += movedAt.size() - tableWords;
        noted += movedAt.size() - tableWords - missing.size();
    }
    fs::remove_all(root);
    EXPECT_GT(checked, 100u);
    std::printf("%zu projects: %zu of %zu moved words noted, %zu relative words\n", checked, noted, moved, relative);
    std::vector<std::pair<size_t, std::string>> bySize;
    for (const auto& [site, count] : unnoted)
        bySize.push_back({count, site});
    std::sort(bySize.rbegin(), bySize.rend());
    for (const auto& [count, site] : bySize)
        std::printf("  unnoted %7zu  %s\n", count, site.c_str());
    // Every moved word is noted: a segment's relocations name them all.
    EXPECT_EQ(noted, moved) << "moved words not noted";
}

// Every word naming a static member is noted as one: the statics compiled
// again with their stretches 64 bytes further into the static object change
// exactly the noted static words, each by 64, in everything the compounds
// write (past the header, up to the module's last step, whose static object
// grows).
TEST(RelocationNotes, StaticWordsAreTheWordsNamingStaticMembers)
{
    BuiltinComponentTypes::install();
    ComponentTypeRegistry::registerBuiltins();
    FS::Drive* drive = KivoIDEDrive::shared();
    drive->retain();
    const fs::path main = fs::path(KIVO_FIXTURES_DIR) / "run" / "static_members" / "App.kivo";
    struct Written {
        std::string image;
        std::vector<uint64_t> statics;
        uint64_t end = 0; // where the module's last step begins
    };
    auto compileAt = [&](uint32_t start) {
        Written written;
        Helium::Compiler compiler;
        compiler.setKeepsWrittenImage(true);
        compiler.setGlobalRecordSize(start);
        const KString module = compiler.compile(FS::Path(drive, KString::fromUtf8(main.string())));
        EXPECT_FALSE(module.isEmpty());
        written.image.assign(compiler.image().image().constData(), size_t(compiler.image().size()));
        written.statics = *compiler.staticWords();
        for (const FrozenImageWriter::PieceMark& mark : compiler.image().pieceMarks()) {
            if (mark.order == 0)
                written.end = mark.start;
        }
        return written;
    };
    const Written plain = compileAt(32);
    testing::internal::CaptureStdout(); // the split refuses stretches that do not begin at 32
    const Written shifted = compileAt(32 + Shift);
    testing::internal::GetCapturedStdout();
    drive->release();
    ASSERT_GT(plain.end, Header);
    ASSERT_EQ(plain.end, shifted.end);
    ASSERT_EQ(plain.statics.size(), shifted.statics.size());
    std::vector<uint64_t> statics = plain.statics;
    std::sort(statics.begin(), statics.end());
    size_t counted = 0;
    // Past the header, whose static record describes the grown object.
    for (size_t at = Header; at + 8 <= plain.end; at += 8) {
        uint64_t a = 0, b = 0;
        std::memcpy(&a, plain.image.data() + at, 8);
        std::memcpy(&b, shifted.image.data() + at, 8);
        const bool noted = std::binary_search(statics.begin(), statics.end(), uint64_t(at));
        if (noted) {
            EXPECT_EQ(b, a + Shift) << "a noted static word at " << at;
            ++counted;
        } else {
            EXPECT_EQ(a, b) << "an unnoted word naming a static member at " << at;
        }
    }
    EXPECT_GT(counted, 0u) << "no static word noted";
}

} // namespace
