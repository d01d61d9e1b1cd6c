#include "compiler/cache/compiler_cache.h"
#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/source_unit.h"
#include "compiler/components/type_reference.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Helium::CompilerCache;
using Helium::SourceUnit;

const KString Path("/project/Main.kivo");
const KString Text("Item {\n    Rectangle as r { }\n}\n");

// The trace lines one lookup writes.
std::string tracedLookup(CompilerCache& cache, const KString& text, const KString& path, uint32_t flags = 0,
    int32_t option = 0, SourceUnit** unit = nullptr)
{
    testing::internal::CaptureStdout();
    SourceUnit* found = cache.lookup(text, path, flags, option);
    if (unit)
        *unit = found;
    return testing::internal::GetCapturedStdout();
}

TEST(CompilerCache, SameTextIsAHitAndSharedAcrossCaches)
{
    auto first = std::make_unique<CompilerCache>();
    first->setTrace(true);
    SourceUnit* parsed = nullptr;
    EXPECT_EQ(tracedLookup(*first, Text, Path, 0, 0, &parsed), "Helium::CompilerCache: Miss /project/Main.kivo\n");
    SourceUnit* again = nullptr;
    EXPECT_EQ(tracedLookup(*first, Text, Path, 0, 0, &again), "Helium::CompilerCache: Hit /project/Main.kivo\n");
    EXPECT_EQ(again, parsed);

    CompilerCache second;
    second.setTrace(true);
    SourceUnit* shared = nullptr;
    EXPECT_EQ(
        tracedLookup(second, Text, Path, 0, 0, &shared), "Helium::CompilerCache: 2nd Level Hit /project/Main.kivo\n");
    EXPECT_EQ(shared, parsed);

    first.reset();
    // Still the first cache's parse, alive through the second cache's slot.
    ASSERT_NE(shared->program, nullptr);
    EXPECT_EQ(shared->path, Path);
    EXPECT_EQ(shared->source.toString(), Text);
    EXPECT_EQ(shared->componentName, (std::vector<KString>{KString("Main")}));
    EXPECT_EQ(shared->program->roots.size(), 1u);
    EXPECT_EQ(second.lookup(Text, Path, 0, 0), shared);
}

TEST(CompilerCache, WhatMakesAMiss)
{
    // The keeper holds the original parse, so that no later parse can take
    // its address.
    CompilerCache keeper;
    SourceUnit* original = keeper.lookup(Text, Path, 0, 0);
    CompilerCache cache;
    cache.setTrace(true);
    KString changed = Text;
    changed.data()[Text.length() - 3] = ' ';
    struct Row {
        const char* what;
        KString text;
        uint32_t flags;
        int32_t option;
        const char* trace;
    };
    const Row rows[] = {
        {"other flag bits do not count", Text, 0x1 | 0x4 | 0x80, 0, "Hit"},
        {"one changed character", changed, 0, 0, "Miss"},
        {"a different option word", Text, 0, 2, "Miss"},
        {"flags bit 0x20", Text, 0x20, 0, "Miss"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Back to the original parse first, so every row starts from it.
        cache.lookup(Text, Path, 0, 0);
        SourceUnit* unit = nullptr;
        const std::string line = tracedLookup(cache, row.text, Path, row.flags, row.option, &unit);
        EXPECT_EQ(line, "Helium::CompilerCache: " + std::string(row.trace) + " /project/Main.kivo\n");
        EXPECT_EQ(unit->source.toString(), row.text);
        EXPECT_EQ(unit == original, std::string(row.trace) == "Hit");
    }
}

TEST(CompilerCache, TraceWritesWideUnitsAsQuestionMarks)
{
    CompilerCache cache;
    cache.setTrace(true);
    const KString path = KString::fromUtf16(u"/p/\u00e9\u0100.kivo");
    EXPECT_EQ(tracedLookup(cache, Text, path), "Helium::CompilerCache: Miss /p/\xe9?.kivo\n");
}

TEST(CompilerCache, SweepKeepsUsedEntriesOnce)
{
    CompilerCache cache;
    cache.lookup(Text, Path, 0, 0);
    cache.sweep();
    EXPECT_EQ(cache.entryCount(), 1u);
    cache.sweep();
    EXPECT_EQ(cache.entryCount(), 0u);
}

TEST(CompilerCache, TextWithErrorsIsCachedWithThem)
{
    CompilerCache cache;
    const KString broken("Item {\n    x: \n");
    SourceUnit* unit = cache.lookup(broken, Path, 0, 0);
    ASSERT_FALSE(unit->errors.empty());
    EXPECT_EQ(unit->errors.front().file(), Path);
    EXPECT_EQ(cache.lookup(broken, Path, 0, 0), unit);
}

TEST(CompilerCache, InternalCacheParsesEveryTime)
{
    Helium::Compiler compiler;
    CompilerCache* internal = compiler.activeCache();
    ASSERT_TRUE(internal->isInternal());
    EXPECT_EQ(compiler.activeCache(), internal);
    SourceUnit* first = internal->lookup(Text, Path, 0, 0);
    SourceUnit* second = internal->lookup(Text, Path, 0, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(internal->entryCount(), 0u);
    // Both stay valid until the compiler goes.
    EXPECT_EQ(first->source.toString(), Text);
    EXPECT_EQ(second->source.toString(), Text);

    CompilerCache shared;
    compiler.setCompilerCache(&shared);
    EXPECT_EQ(compiler.activeCache(), &shared);
}

// Every tree gets a pool of its own on this path: a component's goes after
// its file's layout, a states companion's before the passes when it holds
// no code. Either release leaves the unit's IR and forgets the tree.
TEST(CompilerCache, ComponentsAndCompanionsParseIntoTreePoolsOfTheirOwn)
{
    CompilerCache cache(CompilerCache::Internal{}, nullptr);
    cache.setTreePoolPerUnit(true);
    SourceUnit* component = cache.lookup(Text, Path, 0, 0);
    SourceUnit* states = cache.lookup(KString("Machine {\n}\n"), KString("/project/Main.states.kivo"), 0, 0);
    ASSERT_TRUE(component && states);
    EXPECT_TRUE(states->flags & SourceUnit::StatesFile);
    EXPECT_NE(cache.unitTreePool(component), nullptr);
    ASSERT_NE(cache.unitTreePool(states), nullptr);
    ASSERT_TRUE(states->program && states->program->node);
    cache.releaseCompanionTree(states);
    EXPECT_EQ(cache.unitTreePool(states), nullptr);
    ASSERT_NE(states->program, nullptr);
    EXPECT_EQ(states->program->node, nullptr);
    EXPECT_EQ(states->program->roots.size(), 1u);
    cache.releaseUnitTree(component);
    EXPECT_EQ(cache.unitTreePool(component), nullptr);
}

TEST(SourceUnit, NamesAndTablesFromTheFile)
{
    CompilerCache cache(CompilerCache::Internal{}, nullptr);
    SourceUnit* empty = cache.lookup(KString(), KString("/p/Empty.kivo"), 0, 0);
    EXPECT_EQ(empty->source.length(), 0);
    ASSERT_NE(empty->program, nullptr);
    EXPECT_TRUE(empty->program->roots.empty());
    EXPECT_TRUE(empty->imports.isEmpty());
    EXPECT_TRUE(empty->typeReferences.isEmpty());
    EXPECT_TRUE(empty->errors.empty());

    SourceUnit* states = cache.lookup(KString(), KString("/p/Main.states.kivo"), 0, 0);
    EXPECT_TRUE(states->componentName.empty());
    EXPECT_TRUE(states->isStatesFile());
    EXPECT_FALSE(empty->isStatesFile());
    EXPECT_EQ(Helium::Compiler::componentNameForFile(KString("a/Top.Sub.kivo")),
        (std::vector<KString>{KString("Top"), KString("Sub")}));
    EXPECT_TRUE(Helium::Compiler::componentNameForFile(KString("a/lower.kivo")).empty());
    EXPECT_TRUE(Helium::Compiler::componentNameForFile(KString("a/Top.txt")).empty());

    SourceUnit* imports = cache.lookup(KString("import A.B as C\nimport D.E as C\nItem { }\n"), Path, 0, 0);
    ASSERT_EQ(imports->imports.count(), 1);
    EXPECT_EQ(imports->imports.find(KString("C"))->name, KString("D.E"));
}

TEST(SourceUnit, AwkwardTextsParseWithoutHarm)
{
    CompilerCache cache;
    const char16_t loneSurrogates[] = u"Item { property string s: \"\xD800\" }\n\xDC00";
    struct Row {
        const char* what;
        KString text;
        bool clean;
    };
    const Row rows[] = {
        {"a NUL ends the text with a warning", KString("Item { }\n\0garbage{{{", 21), false},
        {"CRLF line ends", KString("Item {\r\n    Rectangle { }\r\n}\r\n"), true},
        {"lone surrogates", KString::fromUtf16(loneSurrogates), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SourceUnit* unit = cache.lookup(row.text, Path, 0, 0);
        ASSERT_NE(unit->program, nullptr);
        EXPECT_EQ(unit->errors.empty(), row.clean);
        EXPECT_EQ(unit->source.length(), row.text.length());
        EXPECT_EQ(cache.lookup(row.text, Path, 0, 0), unit);
    }
}

// Four services with caches of their own compile the same project over and
// over, each now and then editing a file and sweeping: the lookups meet in
// each other's entries under the registry lock.
TEST(CompilerCache, CachesOfManyThreadsShareUnits)
{
    constexpr int Files = 50;
    constexpr int Rounds = 20;
    std::vector<KString> paths;
    std::vector<KString> texts;
    for (int i = 0; i < Files; ++i) {
        paths.push_back(KString("/project/File") + KString::number(i) + KString(".kivo"));
        texts.push_back(KString("Item {\n    id: item") + KString::number(i) + KString("\n    Rectangle { }\n}\n"));
    }
    std::atomic<int> wrong{0};
    auto service = [&](int seed) {
        CompilerCache cache;
        for (int round = 0; round < Rounds; ++round) {
            for (int i = 0; i < Files; ++i) {
                const int file = (i * 7 + seed * 13) % Files;
                KString text = texts[size_t(file)];
                if ((file + round + seed) % 11 == 0)
                    text += KString("// edited ") + KString::number(seed);
                SourceUnit* unit = cache.lookup(text, paths[size_t(file)], 0, 0);
                if (unit->source.toString() != text || unit->path != paths[size_t(file)] || !unit->program ||
                    unit->program->roots.size() != 1)
                    ++wrong;
            }
            if (round % 2 == 1)
                cache.sweep();
        }
    };
    std::vector<std::thread> threads;
    for (int seed = 0; seed < 4; ++seed)
        threads.emplace_back(service, seed);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Workers' builders large enough to be torn down on threads of their own:
// the units taken from them are whole until the release, the release leaves
// the cache parsing again, and the cache's end tears down a second
// parse-ahead's builders the same way (the sanitizer builds watch both).
TEST(CompilerCache, LargeParseAheadsAreTornDownWhole)
{
    Helium::Compiler compiler;
    CompilerCache* internal = compiler.activeCache();
    if (!internal->parsesAhead())
        GTEST_SKIP() << "one hardware thread: nothing is parsed ahead";
    // 200 files of 200 properties: some 20 MB of pools over at most eight
    // workers, more than a megabyte each.
    constexpr int Files = 200;
    std::vector<KString> paths;
    std::vector<KString> texts;
    for (int i = 0; i < Files; ++i) {
        paths.push_back(KString("/project/Big") + KString::number(i) + KString(".kivo"));
        KString text("Item {\n");
        for (int p = 0; p < 200; ++p)
            text += KString("    property int p") + KString::number(p) + KString(": ") + KString::number(i + p) +
                KString("\n");
        texts.push_back(text + KString("}\n"));
    }
    auto parseAll = [&](const char* round) {
        for (int i = 0; i < Files; ++i)
            internal->prepare(texts[size_t(i)], paths[size_t(i)], 0, 0);
        internal->flushPrepared();
        for (int i = 0; i < Files; ++i) {
            SourceUnit* unit = internal->lookup(texts[size_t(i)], paths[size_t(i)], 0, 0);
            ASSERT_TRUE(unit->program && unit->program->roots.size() == 1) << round << ": file " << i;
            EXPECT_EQ(unit->program->roots[0]->propertyDeclarations.size(), 200u) << round << ": file " << i;
            EXPECT_EQ(unit->source.toString(), texts[size_t(i)]) << round << ": file " << i;
        }
        internal->endParseAhead();
    };
    parseAll("first");
    const size_t firstAhead = internal->unitsParsedAhead();
    internal->releaseInternalUnits();
    SourceUnit* again = internal->lookup(Text, Path, 0, 0);
    EXPECT_EQ(again->source.toString(), Text);
    parseAll("second");
    // On a busy machine the load may parse many files itself; some must come
    // from the workers for the teardown to have their builders.
    EXPECT_GT(firstAhead, 0u);
    EXPECT_GT(internal->unitsParsedAhead(), firstAhead);
}

} // namespace
