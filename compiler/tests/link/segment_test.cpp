#include "compiler/cache/binary_cache.h"
#include "compiler/cache/stored_digest.h"
#include "compiler/components/compiler.h"
#include "compiler/link/module_link.h"
#include "compiler/link/module_split.h"
#include "compiler/link/segment.h"
#include "compiler/link/segment_pack.h"
#include "compiler/link/segment_store.h"
#include "core/tests/support/scratch_folder.h"
#include "support/cache_home_fixture.h"
#include "support/project_compile.h"
#include "vm/object/context_image_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Helium::Segment;
using Helium::SegmentDigest;

SegmentDigest digestOf(const char* text)
{
    return Helium::segmentDigestOf(text);
}

void put64(std::string& data, size_t at, uint64_t value)
{
    std::memcpy(data.data() + at, &value, 8);
}
void put32(std::string& data, size_t at, uint32_t value)
{
    std::memcpy(data.data() + at, &value, 4);
}
void put32Into(FrozenImageWriter& writer, uint64_t at, uint32_t value)
{
    std::memcpy(writer.dataPointer() + at, &value, 4);
}
uint64_t word64(std::string_view data, size_t at)
{
    uint64_t v = 0;
    std::memcpy(&v, data.data() + at, 8);
    return v;
}
uint32_t word32(std::string_view data, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, data.data() + at, 4);
    return v;
}

// Three compounds: Main imports Card and Label, Card imports Label. Each
// names its own data and its imports' data, natives and debug locations.
struct Project {
    Segment label;
    Segment card;
    Segment main;

    Project()
    {
        label.name = KString("Label");
        label.linkDigest = 77;
        label.textDigest = digestOf("Label text");
        label.interface = digestOf("Label interface");
        label.debugLocationCount = 2;
        label.data.assign(36, '\0'); // not a multiple of 8: the next block is padded
        put64(label.data, 0, 16 | 2); // a tagged offset of its own data
        label.pieces = {{0, 0, 0, 16}, {0, 0, 16, 20}};
        label.relocations = {{0, Segment::SelfTarget, Segment::RelocationKind::DataOffset}};
        label.natives = {{8, 5}};

        card.name = KString("Card");
        card.linkDigest = 77;
        card.textDigest = digestOf("Card text");
        card.interface = digestOf("Card interface");
        card.debugLocationCount = 3;
        card.imports = {{KString("Label"), label.interface}};
        card.data.assign(32, '\0');
        put64(card.data, 0, 8 | 2); // Label's data + 8, tagged
        put32(card.data, 8, 0); // Label's first native
        put32(card.data, 12, 2); // Label's second debug location
        put32(card.data, 16, 0); // no location: stays 0
        put32(card.data, 20, 3); // its own third location
        put64(card.data, 24, 24); // its own data + 24, untagged
        card.pieces = {{0, 0, 0, 32}};
        card.relocations = {
            {0, 0, Segment::RelocationKind::DataOffset},
            {8, 0, Segment::RelocationKind::NativeIndex},
            {12, 0, Segment::RelocationKind::DebugLocation},
            {16, Segment::SelfTarget, Segment::RelocationKind::DebugLocation},
            {20, Segment::SelfTarget, Segment::RelocationKind::DebugLocation},
            {24, Segment::SelfTarget, Segment::RelocationKind::DataOffset},
        };
        card.natives = {{16, 9}, {24, 11}};

        main.name = KString("App");
        main.linkDigest = 77;
        main.textDigest = digestOf("App text");
        main.interface = digestOf("App interface");
        main.imports = {{KString("Card"), card.interface}, {KString("Label"), label.interface}};
        main.data.assign(16, '\0');
        put64(main.data, 0, 0); // Card's data start
        put32(main.data, 8, 1); // Card's second native
        put32(main.data, 12, 4); // Card's data + 4, a 32-bit offset
        main.pieces = {{0, 0, 0, 16}};
        main.relocations = {
            {0, 0, Segment::RelocationKind::DataOffset},
            {8, 0, Segment::RelocationKind::NativeIndex},
            {12, 0, Segment::RelocationKind::DataOffset32},
        };
    }
    std::vector<const Segment*> order() const { return {&label, &card, &main}; }
};

void expectSame(const Segment& a, const Segment& b)
{
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.linkDigest, b.linkDigest);
    EXPECT_EQ(a.textDigest, b.textDigest);
    EXPECT_EQ(a.interface, b.interface);
    EXPECT_EQ(a.debugLocationCount, b.debugLocationCount);
    EXPECT_EQ(a.unitCount, b.unitCount);
    EXPECT_EQ(a.file, b.file);
    ASSERT_EQ(a.imports.size(), b.imports.size());
    for (size_t i = 0; i < a.imports.size(); ++i) {
        EXPECT_EQ(a.imports[i].name, b.imports[i].name);
        EXPECT_EQ(a.imports[i].interface, b.imports[i].interface);
    }
    ASSERT_EQ(a.pieces.size(), b.pieces.size());
    for (size_t i = 0; i < a.pieces.size(); ++i) {
        EXPECT_EQ(a.pieces[i].step, b.pieces[i].step);
        EXPECT_EQ(a.pieces[i].order, b.pieces[i].order);
        EXPECT_EQ(a.pieces[i].offset, b.pieces[i].offset);
        EXPECT_EQ(a.pieces[i].length, b.pieces[i].length);
    }
    ASSERT_EQ(a.relocations.size(), b.relocations.size());
    for (size_t i = 0; i < a.relocations.size(); ++i) {
        EXPECT_EQ(a.relocations[i].at, b.relocations[i].at);
        EXPECT_EQ(a.relocations[i].target, b.relocations[i].target);
        EXPECT_EQ(a.relocations[i].kind, b.relocations[i].kind);
        EXPECT_EQ(a.relocations[i].from, b.relocations[i].from);
    }
    ASSERT_EQ(a.natives.size(), b.natives.size());
    for (size_t i = 0; i < a.natives.size(); ++i) {
        EXPECT_EQ(a.natives[i].position, b.natives[i].position);
        EXPECT_EQ(a.natives[i].type, b.natives[i].type);
    }
    ASSERT_EQ(a.functions.size(), b.functions.size());
    for (size_t i = 0; i < a.functions.size(); ++i) {
        EXPECT_EQ(a.functions[i].offset, b.functions[i].offset);
        EXPECT_EQ(a.functions[i].result, b.functions[i].result);
        EXPECT_EQ(a.functions[i].parameters, b.functions[i].parameters);
    }
    EXPECT_EQ(a.staticSize, b.staticSize);
    EXPECT_EQ(a.writesStaticPart, b.writesStaticPart);
    ASSERT_EQ(a.staticInitialisers.size(), b.staticInitialisers.size());
    for (size_t i = 0; i < a.staticInitialisers.size(); ++i) {
        EXPECT_EQ(a.staticInitialisers[i].function, b.staticInitialisers[i].function);
        EXPECT_EQ(a.staticInitialisers[i].place, b.staticInitialisers[i].place);
        EXPECT_EQ(a.staticInitialisers[i].dispatcher, b.staticInitialisers[i].dispatcher);
    }
    EXPECT_EQ(a.data, b.data);
}

// Decodes with standard output captured: the segment and what was printed.
std::optional<Segment> decodeCapturing(std::string_view bytes, std::string& printed)
{
    testing::internal::CaptureStdout();
    std::optional<Segment> segment = Helium::decodeSegment(bytes, "test");
    printed = testing::internal::GetCapturedStdout();
    return segment;
}

size_t lineCount(const std::string& text)
{
    return size_t(std::count(text.begin(), text.end(), '\n'));
}

TEST(Segment, EveryTableSurvivesItsStoredForm)
{
    const Project project;
    for (const Segment* segment : project.order()) {
        SCOPED_TRACE(segment->name.toStdString());
        const std::string bytes = Helium::encodeSegment(*segment);
        EXPECT_EQ(bytes.size() % 8, 0u);
        std::string printed;
        const std::optional<Segment> back = decodeCapturing(bytes, printed);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(printed, "");
        expectSame(*segment, *back);
        EXPECT_EQ(back->inputKey(), segment->inputKey());
    }
    // Functions with an odd and an even number of parameters.
    Segment withFunctions = project.card;
    withFunctions.functions = {{8, -3, {1, -2, 3}}, {24, 4, {}}};
    const std::optional<Segment> functions = Helium::decodeSegment(Helium::encodeSegment(withFunctions));
    ASSERT_TRUE(functions.has_value());
    expectSame(withFunctions, *functions);
    // A name beyond ASCII and an empty segment.
    Segment odd;
    odd.name = KString::fromUtf8(std::string("Kärtchen.Ä"));
    const std::optional<Segment> back = Helium::decodeSegment(Helium::encodeSegment(odd));
    ASSERT_TRUE(back.has_value());
    expectSame(odd, *back);
}

TEST(Segment, InputKeyChangesWithEveryInputAndNothingElse)
{
    const Project project;
    const SegmentDigest key = project.card.inputKey();
    const std::vector<std::pair<const char*, std::function<void(Segment&)>>> inputs = {
        {"text", [](Segment& s) { s.textDigest[0] ^= 1; }},
        {"name", [](Segment& s) { s.name = KString("Card2"); }},
        {"link digest", [](Segment& s) { s.linkDigest += 1; }},
        {"an import's interface", [](Segment& s) { s.imports[0].interface[3] ^= 1; }},
        {"an import's name", [](Segment& s) { s.imports[0].name = KString("Label2"); }},
        {"another import",
            [](Segment& s) {
                s.imports.push_back({KString("Extra"), {}});
            }},
    };
    for (const auto& [what, change] : inputs) {
        SCOPED_TRACE(what);
        Segment changed = project.card;
        change(changed);
        EXPECT_NE(changed.inputKey(), key);
    }
    // What the compile produced from the inputs is no input.
    Segment output = project.card;
    output.data[1] ^= 1;
    output.interface[0] ^= 1;
    output.relocations.pop_back();
    EXPECT_EQ(output.inputKey(), key);
}

TEST(Segment, LinkPlacesBlocksAndRelocatesEveryKind)
{
    const Project project;
    const std::optional<Helium::LinkedModule> linked = Helium::linkSegments(project.order());
    ASSERT_TRUE(linked.has_value());
    // Label at 0 (36 bytes), Card at 40 (padded), App at 72.
    ASSERT_EQ(linked->positions, (std::vector<uint64_t>{0, 40, 72}));
    const std::string_view image = linked->image;
    ASSERT_EQ(image.size(), 88u);
    EXPECT_EQ(word64(image, 0), uint64_t(16 | 2)); // Label's own, at 0: unchanged
    EXPECT_EQ(word64(image, 40), uint64_t(8 | 2)); // Label + 8, tag kept
    EXPECT_EQ(word32(image, 48), 0u); // Label's native 0
    EXPECT_EQ(word32(image, 52), 2u); // Label's location 2 (base 0)
    EXPECT_EQ(word32(image, 56), 0u); // no location
    EXPECT_EQ(word32(image, 60), 2u + 3u); // Card's location 3 after Label's 2
    EXPECT_EQ(word64(image, 64), 40u + 24u); // Card's own + 24
    EXPECT_EQ(word64(image, 72), 40u); // Card's data
    EXPECT_EQ(word32(image, 80), 1u + 1u); // Card's native 1 after Label's one
    EXPECT_EQ(word32(image, 84), 40u + 4u); // Card's data + 4
    ASSERT_EQ(linked->natives.size(), 3u);
    EXPECT_EQ(linked->natives[0].position, 8u);
    EXPECT_EQ(linked->natives[1].position, 56u);
    EXPECT_EQ(linked->natives[2].position, 64u);
    EXPECT_EQ(linked->natives[2].type, 11u);
    EXPECT_EQ(linked->debugLocationCount, 5u);

    // The same segments in another order: every word follows its target.
    const std::optional<Helium::LinkedModule> moved =
        Helium::linkSegments({&project.card, &project.main, &project.label});
    ASSERT_TRUE(moved.has_value());
    ASSERT_EQ(moved->positions, (std::vector<uint64_t>{0, 32, 48}));
    EXPECT_EQ(word64(moved->image, 0), uint64_t(48 + 8) | 2);
    EXPECT_EQ(word64(moved->image, 24), 24u);
    EXPECT_EQ(word64(moved->image, 32), 0u);
    EXPECT_EQ(word64(moved->image, 48), uint64_t(48 + 16) | 2);
    EXPECT_EQ(word32(moved->image, 8), 2u); // Label's native after Card's two
    EXPECT_EQ(word32(moved->image, 44), 4u); // Card at 0
}

// A literal's header word holds its location in the 23 bits from bit 9: the
// link adds the run's base there and keeps the low bits; an index past the
// segment's own count is refused on read, and one the base takes past 23
// bits by the link.
TEST(Segment, ALiteralsLocationFieldFollowsItsRun)
{
    Project project;
    put32(project.card.data, 16, 2u << 9 | 5u);
    project.card.relocations[3].kind = Segment::RelocationKind::DebugLocationField;
    const std::optional<Helium::LinkedModule> linked = Helium::linkSegments(project.order());
    ASSERT_TRUE(linked.has_value());
    EXPECT_EQ(word32(linked->image, 56), (2u + 2u) << 9 | 5u); // Card's location 2 after Label's 2
    std::string printed;
    EXPECT_TRUE(decodeCapturing(Helium::encodeSegment(project.card), printed).has_value()) << printed;

    Segment past = project.card;
    put32(past.data, 16, 4u << 9 | 5u);
    EXPECT_FALSE(decodeCapturing(Helium::encodeSegment(past), printed).has_value());
    EXPECT_NE(printed.find("no debug location of its own"), std::string::npos) << printed;

    project.label.debugLocationCount = Segment::DebugLocationFieldMax;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Helium::linkSegments(project.order()).has_value());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Link refused Card: a debug location past its field's 23 bits\n");
}

// A property cell's state word holds its location in its low 22 bits: the
// link writes there the relocation's index plus its target's base (the
// compound that added it, which for an importer's copy of an instance is
// not the word's own), that up to 65,535 and 0 past it, as the compiler
// writes the cell, and keeps the word's other bits. An index outside the
// target's run is refused, on read for the segment's own.
TEST(Segment, ACellsLocationFollowsItsCompoundsRunAndHoldsNonePast16Bits)
{
    struct Row {
        const char* what;
        uint32_t before; // Label's locations, before Card's
        uint32_t from;
        uint32_t held;
    };
    const Row rows[] = {
        {"after Label's two", 2, 3, 5},
        {"the last a cell holds", 0xFFFF - 3, 3, 0xFFFF},
        {"one past it", 0xFFFF - 2, 3, 0},
        {"past the field's 22 bits", 0x400000, 1, 0},
    };
    constexpr uint32_t Flags = 0x00800000u; // assigned
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Project project;
        project.label.debugLocationCount = row.before;
        // Card's own cell, its stale field bits written over; App's copy of
        // Card's instance holds Card's second location.
        put32(project.card.data, 16, Flags | 0x3FFFFF);
        project.card.relocations[3] = {16, Segment::SelfTarget, Segment::RelocationKind::CellLocation, row.from};
        project.main.data.resize(24);
        put32(project.main.data, 16, Flags);
        project.main.pieces[0].length = 24;
        project.main.relocations.push_back({16, 0, Segment::RelocationKind::CellLocation, 2});
        const std::optional<Helium::LinkedModule> linked = Helium::linkSegments(project.order());
        ASSERT_TRUE(linked.has_value());
        EXPECT_EQ(word32(linked->image, 56), Flags | row.held);
        const uint64_t copied = row.before + 2;
        EXPECT_EQ(word32(linked->image, 88), Flags | (copied <= 0xFFFF ? uint32_t(copied) : 0));
        std::string printed;
        const std::optional<Segment> read = decodeCapturing(Helium::encodeSegment(project.card), printed);
        ASSERT_TRUE(read.has_value()) << printed;
        expectSame(*read, project.card);
    }

    struct Refused {
        const char* what;
        bool own;
        uint32_t from;
        const char* printed;
    };
    const Refused refused[] = {
        {"no index", true, 0, "Dropping stored segment test: relocation names no debug location\n"},
        {"past its own run", true, 4, "Dropping stored segment test: relocation names no debug location of its own\n"},
        {"past its target's run", false, 4, "Link refused App: a cell's debug location past Card\n"},
    };
    for (const Refused& row : refused) {
        SCOPED_TRACE(row.what);
        Project project;
        if (row.own) {
            project.card.relocations[3] = {16, Segment::SelfTarget, Segment::RelocationKind::CellLocation, row.from};
            std::string printed;
            EXPECT_FALSE(decodeCapturing(Helium::encodeSegment(project.card), printed).has_value());
            EXPECT_EQ(printed, row.printed);
            continue;
        }
        project.main.data.resize(24);
        project.main.pieces[0].length = 24;
        project.main.relocations.push_back({16, 0, Segment::RelocationKind::CellLocation, row.from});
        testing::internal::CaptureStdout();
        EXPECT_FALSE(Helium::linkSegments(project.order()).has_value());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.printed);
    }
}

// Unit ids and component ids: each compound's segment numbers its own unit
// and file 1; the link adds the units of the segments before it and numbers
// files as they first come, so two compounds of one file share a number.
TEST(Segment, TheLinkNumbersUnitsAndFilesInTheSegmentsOrder)
{
    auto compound = [](const char* name, const char* file) {
        Segment s;
        s.name = KString(name);
        s.file = KString(file);
        s.linkDigest = 5;
        s.unitCount = 1;
        s.interface = digestOf(name);
        s.data.assign(8, '\0');
        put32(s.data, 0, 1); // its unit
        put32(s.data, 4, 0x00070001); // its file, other bits above
        s.pieces = {{0, 0, 0, 8}};
        s.relocations = {{0, Segment::SelfTarget, Segment::RelocationKind::UnitSerial},
            {4, Segment::SelfTarget, Segment::RelocationKind::SourceFile}};
        return s;
    };
    const Segment a = compound("A", "a.kivo");
    const Segment b = compound("B", "b.kivo");
    const Segment inner = compound("A.Inner", "a.kivo");
    // The module's segment: no unit or file of its own; it names the inner
    // compound's unit and B's file.
    Segment module;
    module.name = KString(":module");
    module.linkDigest = 5;
    module.imports = {{inner.name, inner.interface}, {b.name, b.interface}};
    module.data.assign(8, '\0');
    put32(module.data, 0, 1);
    put32(module.data, 4, 1);
    module.pieces = {{0, 0, 0, 8}};
    module.relocations = {{0, 0, Segment::RelocationKind::UnitSerial}, {4, 1, Segment::RelocationKind::SourceFile}};

    const std::optional<Helium::LinkedModule> linked = Helium::linkSegments({&module, &a, &b, &inner});
    ASSERT_TRUE(linked.has_value());
    const std::string_view image = linked->image;
    EXPECT_EQ(word32(image, 0), 3u); // the inner compound's unit, third
    EXPECT_EQ(word32(image, 4), 2u); // b.kivo, the second file
    EXPECT_EQ(word32(image, 8), 1u);
    EXPECT_EQ(word32(image, 12), 0x00070001u);
    EXPECT_EQ(word32(image, 16), 2u);
    EXPECT_EQ(word32(image, 20), 0x00070002u);
    EXPECT_EQ(word32(image, 24), 3u);
    EXPECT_EQ(word32(image, 28), 0x00070001u); // a.kivo's number, as A's

    // In another order every number follows.
    const std::optional<Helium::LinkedModule> moved = Helium::linkSegments({&module, &b, &a, &inner});
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(word32(moved->image, 0), 3u);
    EXPECT_EQ(word32(moved->image, 4), 1u);
    EXPECT_EQ(word32(moved->image, 8), 1u);
    EXPECT_EQ(word32(moved->image, 12), 0x00070001u);
    EXPECT_EQ(word32(moved->image, 20), 0x00070002u);
    EXPECT_EQ(word32(moved->image, 28), 0x00070002u);

    // Refused: a unit id past the target's count or 0, a file word naming a
    // segment without a file or holding another number.
    const std::vector<std::pair<const char*, std::function<void(Segment&)>>> wrong = {
        {"unit 0", [](Segment& s) { put32(s.data, 0, 0); }},
        {"unit 2 of 1", [](Segment& s) { put32(s.data, 0, 2); }},
        {"file 2", [](Segment& s) { put32(s.data, 4, 0x00070002); }},
        {"no file", [](Segment& s) { s.file = KString(); }},
    };
    for (const auto& [what, change] : wrong) {
        SCOPED_TRACE(what);
        Segment changed = a;
        change(changed);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(Helium::linkSegments({&module, &changed, &b, &inner}).has_value());
        EXPECT_EQ(lineCount(testing::internal::GetCapturedStdout()), 1u);
        // The stored form checks a segment's own numbers as the link does.
        std::string printed;
        EXPECT_FALSE(decodeCapturing(Helium::encodeSegment(changed), printed).has_value());
        EXPECT_EQ(lineCount(printed), 1u);
    }
    const std::optional<Segment> back = Helium::decodeSegment(Helium::encodeSegment(inner));
    ASSERT_TRUE(back.has_value());
    expectSame(inner, *back);
}

// Two compounds' pieces over three steps, as a compile writes them: the link
// places them step by step, compounds in order within a step, each at its
// offset's remainder by 8, and every word follows its piece: an offset word
// naming the other segment's later piece, a 32-bit one, and a relative word
// (a parent meta-object's distance, tag bits kept) in both directions.
TEST(Segment, LinkPlacesPiecesStepByStep)
{
    Segment a;
    a.name = KString("A");
    a.data.assign(44, '\0');
    a.pieces = {{1, 1, 0, 12}, {3, 1, 16, 28}}; // 12 bytes in step 1, 28 in step 3
    Segment b;
    b.name = KString("B");
    b.data.assign(24, '\0');
    b.pieces = {{1, 2, 0, 8}, {2, 2, 8, 16}};
    b.imports = {{KString("A"), a.interface}};
    a.imports = {{KString("B"), b.interface}};
    put64(a.data, 16, 8 | 1); // B's second piece, tagged
    put64(a.data, 24, 0 | 3); // relative: B's first piece from A's word at 16
    put64(b.data, 8, 16 | 3); // relative: A's second piece from B's word at 8
    put32(b.data, 16, 20); // A's second piece + 4, 32 bits
    a.relocations = {{16, 0, Segment::RelocationKind::DataOffset, 0}, {24, 0, Segment::RelocationKind::Relative, 16}};
    b.relocations = {{8, 0, Segment::RelocationKind::Relative, 8}, {16, 0, Segment::RelocationKind::DataOffset32, 0}};
    const std::optional<Helium::LinkedModule> linked = Helium::linkSegments({&b, &a});
    ASSERT_TRUE(linked.has_value());
    // A1 at 0 (12 bytes), B1 at 16 (remainder 0), B2 at 24, A3 at 40.
    const std::string_view image = linked->image;
    ASSERT_EQ(image.size(), 68u);
    EXPECT_EQ(word64(image, 40), uint64_t(24 | 1));
    EXPECT_EQ(word64(image, 48), (uint64_t(16 - 40) & ~uint64_t(3)) | 3);
    EXPECT_EQ(word64(image, 24), uint64_t(40 - 24) | 3);
    EXPECT_EQ(word32(image, 32), 44u);
    EXPECT_EQ(linked->positions, (std::vector<uint64_t>{16, 0}));

    // B's second piece moved to a later step: the words naming it and its
    // own words follow it.
    b.pieces[1].step = 4; // B2 now after A3
    const std::optional<Helium::LinkedModule> later = Helium::linkSegments({&a, &b});
    ASSERT_TRUE(later.has_value());
    // A1 at 0, B1 at 16, A3 at 24 (28 bytes), B2 at 56.
    EXPECT_EQ(word64(later->image, 24), uint64_t(56 | 1));
    EXPECT_EQ(word64(later->image, 56), (uint64_t(24 - 56) & ~uint64_t(3)) | 3);
    EXPECT_EQ(word32(later->image, 64), 28u);
}

// A module written as a compile writes it: two compounds' code over two steps
// with the functions each listed, then the module's function tables last.
// The split gives each segment its own functions and no tables; the link
// writes the tables back, byte for byte, and again with the compounds' data
// moved.
TEST(Segment, TheLinkWritesTheFunctionTablesFromEachSegmentsFunctions)
{
    FrozenImageWriter writer;
    auto code = [&](uint32_t step, uint32_t order, size_t bytes) {
        writer.beginPiece(step, order);
        const uint64_t at = uint64_t(writer.allocate(bytes) - writer.dataPointer());
        std::memset(writer.dataPointer() + at, int(0x40 + order), bytes);
        return at;
    };
    const uint64_t a1 = code(8, 1, 24), b1 = code(8, 2, 16), a2 = code(16, 1, 12), m = code(24, 0, 8);
    writer.addFunction(a1 + 8, 3, {1, 2, 3});
    writer.addFunction(b1, 0, {});
    writer.addFunction(a2, -1, {7, 8});
    writer.addFunction(m, 5, {9});
    writer.beginPiece(32, 0);
    writer.writeTypeHooks();
    const std::string image(writer.image().constData(), size_t(writer.image().length()));

    Helium::ModuleSplitInput input;
    input.image = image;
    input.marks = &writer.pieceMarks();
    input.offsetWords = &writer.offsetWords();
    input.compounds.resize(2);
    input.compounds[0].name = KString("A");
    input.compounds[1].name = KString("B");
    std::optional<std::vector<Segment>> segments = Helium::splitModule(input);
    ASSERT_TRUE(segments.has_value());
    ASSERT_EQ(segments->size(), 3u);
    const Segment& module = (*segments)[0];
    const Segment& a = (*segments)[1];
    const Segment& b = (*segments)[2];
    // The module's segment ends before the tables and holds no word of them.
    EXPECT_EQ(module.data.size(), FrozenImageWriter::HeaderSize + 8);
    EXPECT_EQ(word64(module.data, FrozenImageWriter::TypeHooksOffset), 0u);
    EXPECT_TRUE(module.relocations.empty());
    ASSERT_EQ(module.functions.size(), 1u);
    ASSERT_EQ(a.functions.size(), 2u);
    ASSERT_EQ(b.functions.size(), 1u);
    EXPECT_EQ(a.functions[0].offset, 8u);
    EXPECT_EQ(a.functions[0].parameters, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(a.functions[1].offset, 24u);
    EXPECT_EQ(a.functions[1].result, -1);
    EXPECT_EQ(b.functions[0].offset, 0u);

    // Given the writer's lists, the split takes the functions from them (as
    // the compile does) into the same segments; lists the tables do not
    // match in count refuse the split.
    {
        Helium::ModuleSplitInput given = input;
        std::vector<FrozenImageWriter::FunctionDeclaration> declarations = writer.functionDeclarations();
        given.functions = &writer.functions();
        given.functionDeclarations = &declarations;
        const std::optional<std::vector<Segment>> taken = Helium::splitModule(given);
        ASSERT_TRUE(taken.has_value());
        ASSERT_EQ(taken->size(), segments->size());
        for (size_t s = 0; s < taken->size(); ++s) {
            const std::vector<Segment::Function>& read = (*segments)[s].functions;
            const std::vector<Segment::Function>& listed = (*taken)[s].functions;
            ASSERT_EQ(listed.size(), read.size()) << "segment " << s;
            for (size_t f = 0; f < read.size(); ++f) {
                EXPECT_EQ(listed[f].offset, read[f].offset);
                EXPECT_EQ(listed[f].result, read[f].result);
                EXPECT_EQ(listed[f].parameters, read[f].parameters);
            }
            EXPECT_EQ((*taken)[s].relocations.size(), (*segments)[s].relocations.size());
        }
        const std::vector<uint64_t> fewer(writer.functions().begin(), writer.functions().end() - 1);
        declarations = writer.functionDeclarations();
        declarations.pop_back();
        given.functions = &fewer;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(Helium::splitModule(given).has_value());
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find("function tables"), std::string::npos) << printed;
    }

    const std::optional<Helium::LinkedModule> linked = Helium::linkSegments({&module, &a, &b});
    ASSERT_TRUE(linked.has_value());
    EXPECT_EQ(linked->image, image);

    // B's code 8 bytes longer: A's second piece and the module's code move,
    // and so do their entries in both tables.
    Segment longer = b;
    longer.data.append(8, 'x');
    longer.pieces[0].length += 8;
    const std::optional<Helium::LinkedModule> moved = Helium::linkSegments({&module, &a, &longer});
    ASSERT_TRUE(moved.has_value());
    FrozenImageWriter expected;
    const uint64_t ea1 = uint64_t(expected.allocate(24) - expected.dataPointer());
    const uint64_t eb1 = uint64_t(expected.allocate(24) - expected.dataPointer());
    const uint64_t ea2 = uint64_t(expected.allocate(12) - expected.dataPointer());
    const uint64_t em = uint64_t(expected.allocate(8) - expected.dataPointer());
    expected.addFunction(ea1 + 8, 3, {1, 2, 3});
    expected.addFunction(eb1, 0, {});
    expected.addFunction(ea2, -1, {7, 8});
    expected.addFunction(em, 5, {9});
    expected.writeTypeHooks();
    const std::string tables(expected.image().constData() + em + 8, size_t(expected.image().length()) - (em + 8));
    ASSERT_EQ(moved->image.size(), em + 8 + tables.size());
    EXPECT_EQ(moved->image.substr(size_t(em + 8)), tables);
    EXPECT_EQ(word64(moved->image, FrozenImageWriter::TypeHooksOffset),
        word64(std::string(expected.image().constData(), size_t(expected.image().length())),
            FrozenImageWriter::TypeHooksOffset));

    // A type hook is a table the link does not build: the split refuses the
    // module (the compile then keeps the written bytes).
    writer.addTypeHook(1, KString("hook"));
    writer.writeTypeHooks();
    const std::string hooked(writer.image().constData(), size_t(writer.image().length()));
    input.image = hooked;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Helium::splitModule(input).has_value());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(lineCount(printed), 1u) << printed;
    EXPECT_NE(printed.find("type hooks"), std::string::npos) << printed;
}

// A segment's functions are found in their pieces in whatever order the
// segment lists them: with one function to a piece, any order of the list
// gives the written tables, and an offset past the pieces anywhere in it is
// refused.
TEST(Segment, TheLinkFindsEachFunctionsPieceInAnyOrderOfTheList)
{
    constexpr size_t Pieces = 12;
    FrozenImageWriter writer;
    for (size_t k = 0; k < Pieces; ++k) {
        writer.beginPiece(uint32_t(8 * (k + 1)), 1);
        const uint64_t at = uint64_t(writer.allocate(8) - writer.dataPointer());
        writer.addFunction(at + (k % 2 ? 4 : 0), int32_t(k), {});
    }
    writer.beginPiece(uint32_t(8 * (Pieces + 1)), 0);
    writer.allocate(8);
    writer.beginPiece(uint32_t(8 * (Pieces + 2)), 0);
    writer.writeTypeHooks();
    const std::string image(writer.image().constData(), size_t(writer.image().length()));
    Helium::ModuleSplitInput input;
    input.image = image;
    input.marks = &writer.pieceMarks();
    input.offsetWords = &writer.offsetWords();
    input.compounds.resize(1);
    input.compounds[0].name = KString("A");
    const std::optional<std::vector<Segment>> segments = Helium::splitModule(input);
    ASSERT_TRUE(segments.has_value());
    ASSERT_EQ(segments->size(), 2u);
    const Segment& module = (*segments)[0];
    ASSERT_EQ((*segments)[1].pieces.size(), Pieces);
    ASSERT_EQ((*segments)[1].functions.size(), Pieces);

    // Rising, falling, long jumps both ways, and back into the piece last
    // found.
    const std::vector<std::vector<size_t>> orders = {
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
        {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
        {0, 9, 1, 10, 2, 11, 3, 4, 5, 6, 7, 8},
        {5, 6, 0, 7, 11, 1, 8, 2, 3, 10, 4, 9},
    };
    for (const std::vector<size_t>& order : orders) {
        Segment a = (*segments)[1];
        for (size_t f = 0; f < Pieces; ++f)
            a.functions[f] = (*segments)[1].functions[order[f]];
        const std::optional<Helium::LinkedModule> linked = Helium::linkSegments({&module, &a});
        ASSERT_TRUE(linked.has_value()) << ::testing::PrintToString(order);
        EXPECT_EQ(linked->image, image) << ::testing::PrintToString(order);

        // The end of the last piece (the end of the data) is no function's.
        Segment outside = a;
        outside.functions.insert(outside.functions.begin() + 6, {uint64_t(a.data.size()), 0, {}});
        testing::internal::CaptureStdout();
        EXPECT_FALSE(Helium::linkSegments({&module, &outside}).has_value());
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed, "Link refused A: a function outside its pieces\n") << ::testing::PrintToString(order);
    }
}

// A split that may give the image back copies it into the same segments,
// leaves every whole page of it reading zero, and says so; refused before the
// copy (a type hook), it has given nothing back, and refused after it (a
// noted word naming no data), it has.
TEST(Segment, ASplitGivingTheImageBackMakesTheSameSegmentsAndSaysWhatItGave)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    FrozenImageWriter writer;
    // Two compounds over two steps, pieces of several pages each, and a word
    // of B naming A's first piece.
    auto code = [&](uint32_t step, uint32_t order, size_t bytes) {
        writer.beginPiece(step, order);
        const uint64_t at = uint64_t(writer.allocate(bytes) - writer.dataPointer());
        for (size_t i = 0; i < bytes; ++i)
            writer.dataPointer()[at + i] = char(0x40 + order + i % 7);
        return at;
    };
    const uint64_t a1 = code(8, 1, 5 * page + 24);
    const uint64_t b1 = code(8, 2, 3 * page);
    code(16, 1, 2 * page + 8);
    const uint64_t b2 = code(16, 2, 4 * page);
    std::memcpy(writer.dataPointer() + b2 + 8, &a1, 8);
    writer.noteOffsetWord(size_t(b2 + 8));
    writer.beginPiece(32, 0);
    writer.writeTypeHooks();
    const std::string image(writer.image().constData(), size_t(writer.image().length()));
    ASSERT_GT(b1, 0u);

    Helium::ModuleSplitInput input;
    input.marks = &writer.pieceMarks();
    input.offsetWords = &writer.offsetWords();
    input.compounds.resize(2);
    input.compounds[0].name = KString("A");
    input.compounds[1].name = KString("B");
    input.image = image;
    const std::optional<std::vector<Segment>> kept = Helium::splitModule(input);
    ASSERT_TRUE(kept.has_value());

    // The image in pages of its own, so that every page given back is the
    // image's.
    auto split = [&](const std::string& bytes, bool* given) {
        const size_t mapped = (bytes.size() + page - 1) / page * page;
        void* at = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(at, MAP_FAILED);
        std::memcpy(at, bytes.data(), bytes.size());
        Helium::ModuleSplitInput giving = input;
        giving.image = std::string_view(static_cast<const char*>(at), bytes.size());
        giving.givesImageBack = true;
        std::optional<std::vector<Segment>> segments = Helium::splitModule(giving, given);
        const std::string after(static_cast<const char*>(at), bytes.size());
        munmap(at, mapped);
        return std::make_pair(std::move(segments), after);
    };
    bool given = false;
    const auto [segments, after] = split(image, &given);
    ASSERT_TRUE(segments.has_value());
    EXPECT_TRUE(given);
    ASSERT_EQ(segments->size(), kept->size());
    for (size_t s = 0; s < kept->size(); ++s) {
        SCOPED_TRACE(s);
        EXPECT_TRUE((*segments)[s].data == (*kept)[s].data);
        ASSERT_EQ((*segments)[s].relocations.size(), (*kept)[s].relocations.size());
        for (size_t r = 0; r < (*kept)[s].relocations.size(); ++r)
            EXPECT_EQ((*segments)[s].relocations[r].at, (*kept)[s].relocations[r].at);
    }
    ASSERT_EQ((*segments)[2].relocations.size(), 1u);
    const size_t whole = image.size() / page * page;
    EXPECT_EQ(after.substr(0, whole).find_first_not_of('\0'), std::string::npos);
    EXPECT_TRUE(after.substr(whole) == image.substr(whole)) << "the last part page stays";

    struct Refused {
        const char* what;
        std::function<void(std::string&)> damage;
        bool given;
    };
    const Refused refusals[] = {
        {"a type hook, found before the copy",
            [&](std::string& bytes) {
                writer.addTypeHook(1, KString("hook"));
                writer.writeTypeHooks();
                bytes.assign(writer.image().constData(), size_t(writer.image().length()));
            },
            false},
        {"a noted word naming no data, found after it",
            [&](std::string& bytes) { put64(bytes, size_t(b2 + 8), uint64_t(1) << 40); }, true},
    };
    for (const Refused& refused : refusals) {
        SCOPED_TRACE(refused.what);
        std::string damaged = image;
        refused.damage(damaged);
        bool gave = !refused.given;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(split(damaged, &gave).first.has_value());
        EXPECT_EQ(lineCount(testing::internal::GetCapturedStdout()), 1u);
        EXPECT_EQ(gave, refused.given);
    }
}

// A split in place makes the copying split's segments with no data, their
// stored forms and layout from the image; the link over the image gives the
// copying link's bytes in the image's own buffer, and copies the pieces out
// when they do not lie where they go. Refused before a word is rewritten, the
// image is whole and says so; refused after, it says it is not.
TEST(Segment, ASplitInPlaceStoresAndLinksAsTheCopyingOne)
{
    FrozenImageWriter writer;
    auto code = [&](uint32_t step, uint32_t order, size_t bytes) {
        writer.beginPiece(step, order);
        const uint64_t at = uint64_t(writer.allocate(bytes) - writer.dataPointer());
        for (size_t i = 0; i < bytes; ++i)
            writer.dataPointer()[at + i] = char(0x40 + order + i % 5);
        return at;
    };
    // Pieces of odd lengths, so that the data blocks hold aligning zeros, a
    // word of B naming A's code and one of A naming its own.
    const uint64_t a1 = code(8, 1, 37);
    code(8, 2, 21);
    const uint64_t a2 = code(16, 1, 44);
    const uint64_t b2 = code(16, 2, 30);
    std::memcpy(writer.dataPointer() + b2 + 8, &a1, 8);
    writer.noteOffsetWord(size_t(b2 + 8));
    const uint64_t own = a1 + 16;
    std::memcpy(writer.dataPointer() + a2 + 16, &own, 8);
    writer.noteOffsetWord(size_t(a2 + 16));
    writer.addFunction(a2 + 8, 1, {2});
    writer.beginPiece(32, 0);
    writer.writeTypeHooks();
    const std::string image(writer.image().constData(), size_t(writer.image().length()));

    Helium::ModuleSplitInput input;
    input.marks = &writer.pieceMarks();
    input.offsetWords = &writer.offsetWords();
    input.compounds.resize(2);
    input.compounds[0].name = KString("A");
    input.compounds[1].name = KString("B");
    input.image = image;
    std::optional<std::vector<Segment>> copied = Helium::splitModule(input);
    ASSERT_TRUE(copied.has_value());
    std::vector<const Segment*> copiedOrder;
    for (const Segment& segment : *copied)
        copiedOrder.push_back(&segment);
    std::string copiedLayout;
    const std::optional<Helium::LinkedModule> copiedLink = Helium::linkSegments(copiedOrder, &copiedLayout);
    ASSERT_TRUE(copiedLink.has_value());
    ASSERT_EQ(copiedLink->image, image);

    auto inPlace = [&](const std::string& bytes, std::vector<Helium::SegmentDataInPlace>& data, bool& changed) {
        KStringBytes held(bytes);
        Helium::ModuleSplitInput given = input;
        given.image = held.view();
        std::optional<std::vector<Segment>> segments = Helium::splitModuleInPlace(given, held.data(), data, &changed);
        return std::make_pair(std::move(segments), std::move(held));
    };
    std::vector<Helium::SegmentDataInPlace> data;
    bool changed = false;
    auto [segments, held] = inPlace(image, data, changed);
    ASSERT_TRUE(segments.has_value());
    EXPECT_TRUE(changed);
    ASSERT_EQ(segments->size(), copied->size());
    ASSERT_EQ(data.size(), copied->size());
    for (size_t s = 0; s < copied->size(); ++s) {
        SCOPED_TRACE(s);
        EXPECT_TRUE((*segments)[s].data.empty());
        EXPECT_EQ(data[s].size, (*copied)[s].data.size());
        EXPECT_EQ(Helium::encodeSegment((*segments)[s], held.view(), data[s]), Helium::encodeSegment((*copied)[s]));
    }
    // Linked in place: the very buffer, with the copying link's bytes and
    // layout.
    std::vector<const Segment*> order;
    for (const Segment& segment : *segments)
        order.push_back(&segment);
    const char* buffer = held.data();
    std::string layout;
    const std::optional<Helium::LinkedModule> linked =
        Helium::linkSegmentsInPlace(order, data, std::move(held), &layout);
    ASSERT_TRUE(linked.has_value());
    EXPECT_EQ(linked->image.data(), buffer);
    EXPECT_EQ(linked->image, image);
    EXPECT_EQ(layout, copiedLayout);

    // B's first piece in a later step: it and the pieces after it go
    // elsewhere, so every piece is copied out, where linkSegments places it.
    std::vector<Helium::SegmentDataInPlace> again;
    auto [resplit, reheld] = inPlace(image, again, changed);
    ASSERT_TRUE(resplit.has_value());
    (*resplit)[2].pieces[0].step = 24;
    (*copied)[2].pieces[0].step = 24;
    const std::optional<Helium::LinkedModule> moved =
        Helium::linkSegmentsInPlace({&(*resplit)[0], &(*resplit)[1], &(*resplit)[2]}, again, std::move(reheld));
    const std::optional<Helium::LinkedModule> movedCopied =
        Helium::linkSegments({&(*copied)[0], &(*copied)[1], &(*copied)[2]});
    ASSERT_TRUE(moved.has_value());
    ASSERT_TRUE(movedCopied.has_value());
    EXPECT_NE(movedCopied->image, image);
    EXPECT_EQ(moved->image, movedCopied->image);

    struct Refused {
        const char* what;
        std::function<void(std::string&)> damage;
        bool changed;
    };
    const Refused refusals[] = {
        {"a listed function outside the pieces, before any word",
            [&](std::string& bytes) {
                writer.addFunction(uint64_t(1) << 30, 0, {});
                writer.writeTypeHooks();
                bytes.assign(writer.image().constData(), size_t(writer.image().length()));
            },
            false},
        {"a noted word naming no data, among them",
            [&](std::string& bytes) { put64(bytes, size_t(b2 + 8), uint64_t(1) << 40); }, true},
    };
    for (const Refused& refused : refusals) {
        SCOPED_TRACE(refused.what);
        std::string damaged = image;
        refused.damage(damaged);
        std::vector<Helium::SegmentDataInPlace> none;
        bool rewritten = !refused.changed;
        testing::internal::CaptureStdout();
        auto [nothing, bytes] = inPlace(damaged, none, rewritten);
        EXPECT_FALSE(nothing.has_value());
        EXPECT_EQ(lineCount(testing::internal::GetCapturedStdout()), 1u);
        EXPECT_EQ(rewritten, refused.changed);
        EXPECT_TRUE(none.empty());
        if (!refused.changed) {
            EXPECT_EQ(bytes.view(), damaged);
        }
    }
}

// Unit and component ids noted out of position order become each segment's
// relocations in position order, each word holding 1; an id noted twice is
// refused rather than relocated twice.
TEST(Segment, NumberedWordsRelocateInPositionOrderAndOnce)
{
    FrozenImageWriter writer;
    writer.beginPiece(8, 1);
    writer.allocate(16);
    writer.beginPiece(8, 2);
    const uint64_t b = uint64_t(writer.allocate(24) - writer.dataPointer());
    put32Into(writer, b + 16, 0x00050001u); // A's file, with other bits above
    put32Into(writer, b + 4, 1); // A's unit
    writer.noteComponentWord(size_t(b + 16));
    writer.noteUnitWord(size_t(b + 4));
    const std::string image(writer.image().constData(), size_t(writer.image().length()));

    Helium::ModuleSplitInput input;
    input.image = image;
    input.marks = &writer.pieceMarks();
    input.unitsInCompileOrder = true;
    input.compounds.resize(2);
    input.compounds[0].name = KString("A");
    input.compounds[0].file = KString("a.kivo");
    input.compounds[1].name = KString("B");
    input.compounds[1].file = KString("b.kivo");
    std::vector<uint64_t> numbers = writer.numberWords();
    input.numberWords = &numbers;
    const std::optional<std::vector<Segment>> segments = Helium::splitModule(input);
    ASSERT_TRUE(segments.has_value());
    const Segment& sb = (*segments)[2];
    const uint64_t atB = sb.pieces.at(0).offset;
    ASSERT_EQ(sb.relocations.size(), 2u);
    EXPECT_EQ(sb.relocations[0].at, atB + 4);
    EXPECT_EQ(sb.relocations[0].kind, Segment::RelocationKind::UnitSerial);
    EXPECT_EQ(sb.relocations[1].at, atB + 16);
    EXPECT_EQ(sb.relocations[1].kind, Segment::RelocationKind::SourceFile);
    ASSERT_EQ(sb.imports.size(), 1u);
    EXPECT_EQ(sb.imports[0].name, KString("A"));
    EXPECT_EQ(word64(sb.data, size_t(atB)) >> 32, 1u);
    EXPECT_EQ(word64(sb.data, size_t(atB + 16)) & 0xFFFFFFFFu, 0x00050001u);

    numbers.push_back(numbers.back());
    EXPECT_FALSE(Helium::splitModule(input).has_value());
}

// Enough noted words to be made into relocations on several threads: each
// segment's relocations are those of a walk in order, the link gives the
// written bytes back, and a refusal names the first word refused, whichever
// thread met it.
TEST(Segment, ManyNotedWordsRelocateAsOneWalkAndTheFirstRefusalIsNamed)
{
    constexpr size_t Words = 12000; // per piece; four pieces
    FrozenImageWriter writer;
    std::vector<uint64_t> starts;
    for (const uint32_t step : {8u, 16u}) {
        for (const uint32_t order : {1u, 2u}) {
            writer.beginPiece(step, order);
            starts.push_back(uint64_t(writer.allocate(Words * 8) - writer.dataPointer()));
        }
    }
    // Word k of each piece names the start of piece k % 4, tagged by k % 4.
    for (const uint64_t start : starts) {
        for (size_t k = 0; k < Words; ++k)
            writer.writeOffsetWord(size_t(start + 8 * k), starts[k % 4] | (k % 4));
    }
    const std::string image(writer.image().constData(), size_t(writer.image().length()));
    Helium::ModuleSplitInput input;
    input.image = image;
    input.marks = &writer.pieceMarks();
    input.compounds.resize(2);
    input.compounds[0].name = KString("A");
    input.compounds[1].name = KString("B");
    input.namesPlaces = false;
    input.interfaceDigests = false;
    std::vector<uint64_t> noted = writer.offsetWords();
    input.offsetWords = &noted;
    const std::optional<std::vector<Segment>> segments = Helium::splitModule(input);
    ASSERT_TRUE(segments.has_value());
    for (size_t s = 1; s <= 2; ++s) {
        const Segment& segment = (*segments)[s];
        ASSERT_EQ(segment.pieces.size(), 2u);
        ASSERT_EQ(segment.relocations.size(), 2 * Words);
        for (size_t p = 0; p < 2; ++p) {
            for (size_t k = 0; k < Words; ++k) {
                const Segment::Relocation& relocation = segment.relocations[p * Words + k];
                ASSERT_EQ(relocation.at, segment.pieces[p].offset + 8 * k);
                ASSERT_EQ(relocation.kind, Segment::RelocationKind::DataOffset);
                // Pieces 0 and 2 are A's, 1 and 3 B's: A's first piece
                // starts its data, its second follows it.
                const size_t named = k % 4;
                const bool own = (named % 2) == (s - 1);
                ASSERT_EQ(relocation.target, own ? Segment::SelfTarget : 0u);
                const Segment& target = (*segments)[named % 2 + 1];
                ASSERT_EQ(word64(segment.data, relocation.at), target.pieces[named / 2].offset | named);
            }
        }
    }
    std::vector<const Segment*> order;
    for (const Segment& segment : *segments)
        order.push_back(&segment);
    const std::optional<Helium::LinkedModule> linked = Helium::linkSegments(order);
    ASSERT_TRUE(linked.has_value());
    EXPECT_EQ(std::string_view(linked->image), std::string_view(image));

    // Refused words, each named by position: a word naming no data, two
    // words overlapping (a 32-bit one inside a noted 64-bit one).
    const uint64_t late = starts[3] + 8 * (Words - 3), early = starts[0] + 8 * 40;
    const struct {
        const char* what;
        std::vector<std::pair<uint64_t, uint64_t>> words; // position, value (0: noted 32-bit at +4)
        uint64_t named;
    } rows[] = {
        {"no data, late", {{late, uint64_t(1) << 40}}, late},
        {"overlapping late, no data early", {{late, 0}, {early, uint64_t(1) << 40}}, early},
        {"overlapping early, no data late", {{late, uint64_t(1) << 40}, {early, 0}}, early + 4},
    };
    // The split with the image and the noted words changed: refused, and
    // what it printed.
    auto refusal = [&](const std::string& damaged, const std::vector<uint64_t>& words) {
        Helium::ModuleSplitInput changed = input;
        changed.image = damaged;
        changed.offsetWords = &words;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(Helium::splitModule(changed).has_value());
        return testing::internal::GetCapturedStdout();
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::string damaged = image;
        std::vector<uint64_t> words = noted;
        for (const auto& [at, value] : row.words) {
            if (value)
                put64(damaged, size_t(at), value);
            else
                words.push_back((at + 4) << 1 | 1);
        }
        const std::string printed = refusal(damaged, words);
        EXPECT_EQ(lineCount(printed), 1u) << printed;
        EXPECT_NE(printed.find(" at " + std::to_string(row.named) + "\n"), std::string::npos) << printed;
    }

    // A 64-bit word noted 4 bytes before a 256-byte line (its own word
    // before it not noted) overlaps the line's first word: refused there,
    // wherever the relocation runs divide the image, near a third and two.
    for (const size_t third : {image.size() / 3, image.size() * 2 / 3}) {
        for (size_t line = (third & ~size_t(255)) - 2048; line <= third + 2048; line += 256) {
            SCOPED_TRACE(line);
            std::vector<uint64_t> words;
            for (const uint64_t w : noted) {
                if ((w >> 1) != line - 8)
                    words.push_back(w);
            }
            ASSERT_EQ(words.size() + 1, noted.size());
            words.push_back(uint64_t(line - 4) << 1);
            std::string damaged = image;
            put64(damaged, line - 4, starts[0]);
            const std::string printed = refusal(damaged, words);
            EXPECT_NE(printed.find("two noted words overlap at " + std::to_string(line) + "\n"), std::string::npos)
                << printed;
        }
    }
}

// A relative word over a noted word is refused naming the first segment
// that holds one, however many segments there are to list imports for.
TEST(Segment, ARelativeWordOverANotedWordNamesTheFirstSegmentHoldingOne)
{
    constexpr size_t Compounds = 100;
    // The split's input over a writer's image, its compounds named C0, C1, ...
    const auto inputOf = [](const FrozenImageWriter& writer, const std::string& image) {
        Helium::ModuleSplitInput input;
        input.image = image;
        input.marks = &writer.pieceMarks();
        input.compounds.resize(Compounds);
        for (size_t i = 0; i < Compounds; ++i)
            input.compounds[i].name = KString::fromUtf8("C" + std::to_string(i));
        return input;
    };
    const struct {
        std::vector<size_t> overlapping;
        const char* printed;
    } rows[] = {
        {{}, ""},
        {{70, 30, 99}, "Module split refused: a relative word over a noted word in C30\n"},
        {{99}, "Module split refused: a relative word over a noted word in C99\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.printed);
        FrozenImageWriter writer;
        for (size_t i = 0; i < Compounds; ++i) {
            writer.beginPiece(8, uint32_t(i + 1));
            const size_t at = size_t(writer.allocate(16) - writer.dataPointer());
            // Each names the compound before's data (its own for the first).
            writer.writeOffsetWord(at, i ? at - 16 : at);
            if (std::count(row.overlapping.begin(), row.overlapping.end(), i))
                writer.noteRelativeWord(at, at, at + 8);
        }
        const std::string image(writer.image().constData(), size_t(writer.image().length()));
        Helium::ModuleSplitInput input = inputOf(writer, image);
        input.offsetWords = &writer.offsetWords();
        input.relativeWords = &writer.relativeWords();
        testing::internal::CaptureStdout();
        const std::optional<std::vector<Segment>> segments = Helium::splitModule(input);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.printed);
        ASSERT_EQ(segments.has_value(), row.overlapping.empty());
        if (segments) {
            for (size_t i = 1; i < Compounds; ++i) {
                const Segment& segment = (*segments)[i + 1];
                ASSERT_EQ(segment.imports.size(), 1u);
                EXPECT_EQ(segment.imports[0].name, KString::fromUtf8("C" + std::to_string(i - 1)));
                EXPECT_EQ(segment.relocations.at(0).target, 0u);
            }
        }
    }
    // Refused while the segments are still being named (a piece out of step
    // order): the one line, and nothing named after the segments are gone.
    FrozenImageWriter writer;
    for (size_t i = 0; i < Compounds; ++i) {
        writer.beginPiece(8, uint32_t(i + 1));
        writer.allocate(16);
    }
    writer.beginPiece(8, 1);
    const size_t late = size_t(writer.allocate(16) - writer.dataPointer());
    const std::string image(writer.image().constData(), size_t(writer.image().length()));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Helium::splitModule(inputOf(writer, image)).has_value());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "Module split refused: pieces out of step order at " + std::to_string(late) + "\n");
}

// A compound naming another's function start and the data that compound's
// instance image names: the split writes them as places in that segment's
// function and export lists, so the importer's bytes stay when the code
// before them grows, and the link follows the lists.
TEST(Segment, WordsNamingAnImportsFunctionOrExportedPlaceFollowItsLists)
{
    FrozenImageWriter writer;
    writer.beginPiece(8, 1);
    const uint64_t a = uint64_t(writer.allocate(32) - writer.dataPointer());
    writer.beginPiece(8, 2);
    const uint64_t b = uint64_t(writer.allocate(24) - writer.dataPointer());
    writer.writeOffsetWord(size_t(b), a | 2); // A's function, tagged
    writer.writeOffsetWord(size_t(b + 8), a + 16); // A's exported place
    put32Into(writer, b + 16, uint32_t(a + 16) | 1); // the same as a 32-bit word
    writer.noteOffsetWord32(size_t(b + 16));
    writer.addFunction(a, 0, {});
    writer.beginPiece(16, 0);
    writer.writeTypeHooks();
    const std::string image(writer.image().constData(), size_t(writer.image().length()));
    // A's instance image names its place at +16.
    std::string instance(16, '\0');
    put64(instance, 8, a + 16);
    const std::vector<uint64_t> instanceWords = {8 << 1};
    EXPECT_EQ(Helium::instanceNamedData(instance, instanceWords, {}), (std::vector<uint64_t>{a + 16}));

    Helium::ModuleSplitInput input;
    input.image = image;
    input.marks = &writer.pieceMarks();
    input.offsetWords = &writer.offsetWords();
    input.compounds.resize(2);
    input.compounds[0].name = KString("A");
    input.compounds[0].named = {a + 16};
    input.compounds[1].name = KString("B");
    const std::optional<std::vector<Segment>> segments = Helium::splitModule(input);
    ASSERT_TRUE(segments.has_value());
    const Segment& module = (*segments)[0];
    const Segment& sa = (*segments)[1];
    const Segment& sb = (*segments)[2];
    const uint64_t placeOfA = sa.pieces.at(0).offset;
    EXPECT_EQ(sa.exports, (std::vector<uint64_t>{placeOfA + 16}));
    ASSERT_EQ(sb.relocations.size(), 3u);
    EXPECT_EQ(sb.relocations[0].kind, Segment::RelocationKind::Function);
    EXPECT_EQ(sb.relocations[1].kind, Segment::RelocationKind::Export);
    EXPECT_EQ(sb.relocations[2].kind, Segment::RelocationKind::Export32);
    const uint64_t atB = sb.pieces.at(0).offset;
    EXPECT_EQ(word64(sb.data, size_t(atB)), uint64_t(0 << 2 | 2));
    EXPECT_EQ(word64(sb.data, size_t(atB + 8)), uint64_t(0 << 2));
    EXPECT_EQ(word32(sb.data, size_t(atB + 16)), uint32_t(0 << 2 | 1));
    const std::optional<Helium::LinkedModule> linked = Helium::linkSegments({&module, &sa, &sb});
    ASSERT_TRUE(linked.has_value());
    EXPECT_EQ(linked->image, image);

    // A's code 8 bytes longer before both: B's segment is the same, its words
    // follow.
    Segment longer = sa;
    longer.data.insert(size_t(placeOfA), 8, 'x');
    longer.pieces[0].length += 8;
    longer.functions[0].offset += 8;
    longer.exports[0] += 8;
    const std::optional<Helium::LinkedModule> moved = Helium::linkSegments({&module, &longer, &sb});
    ASSERT_TRUE(moved.has_value());
    const uint64_t newB = moved->positions[2];
    EXPECT_EQ(newB, b + 8);
    EXPECT_EQ(word64(moved->image, size_t(newB)), (a + 8) | 2);
    EXPECT_EQ(word64(moved->image, size_t(newB + 8)), a + 24);
    EXPECT_EQ(word32(moved->image, size_t(newB + 16)), uint32_t(a + 24) | 1);

    // A place past the import's list names nothing.
    const std::vector<std::pair<size_t, uint64_t>> past = {{0, 1 << 2}, {8, 1 << 2}, {16, 7 << 2}};
    for (const auto& [at, value] : past) {
        SCOPED_TRACE(at);
        Segment bad = sb;
        if (at == 16)
            put32(bad.data, size_t(atB + at), uint32_t(value));
        else
            put64(bad.data, size_t(atB + at), value);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(Helium::linkSegments({&module, &sa, &bad}).has_value());
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(lineCount(printed), 1u) << printed;
        EXPECT_NE(printed.find("place past A"), std::string::npos) << printed;
    }
}

// A compound's instance image counts in its interface as its copy with the
// header's pointers cleared, its type slots set to the types' indexes and
// its named words cleared, each write over the one before: only the bytes
// no write covers, the tail past the last whole word among them, and the
// writes that come last decide it.
TEST(Segment, AnInstanceImageCountsAsItsRewrittenCopy)
{
    FrozenImageWriter writer;
    writer.beginPiece(8, 1);
    const uint64_t a = uint64_t(writer.allocate(32) - writer.dataPointer());
    writer.beginPiece(8, 2);
    writer.allocate(8);
    const std::string image(writer.image().constData(), size_t(writer.image().length()));
    // B's instance: the header, then a type slot at 136 with a 32-bit word
    // naming A's data in its upper half, a type slot at 144 that a 64-bit
    // named word covers again, and five bytes past the last whole word.
    const size_t size = ContextImageWriter::HeaderSize + 24 + 5;
    std::string instance(size, '\0');
    put64(instance, ContextImageWriter::ImageBaseOffset, 0x1234);
    put64(instance, ContextImageWriter::NextDeferredOffset, 0x5678);
    put32(instance, 140, uint32_t(a + 8));
    put64(instance, 144, a + 16);
    put64(instance, 152, 0x0A0B0C0D);
    instance[160] = 'x';
    const std::vector<uint64_t> words = {140 << 1 | 1, 144 << 1};
    const std::vector<std::pair<uint32_t, uint32_t>> types = {{136, 7}, {144, 9}};
    // B's interface with the instance bytes, noted words and type slots.
    auto interfaceWith = [&](const std::string& bytes, const std::vector<uint64_t>& noted,
                             const std::vector<std::pair<uint32_t, uint32_t>>& slots) {
        Helium::ModuleSplitInput input;
        input.image = image;
        input.marks = &writer.pieceMarks();
        input.interfaceDigests = true;
        input.namesPlaces = true;
        input.compounds.resize(2);
        input.compounds[0].name = KString("A");
        input.compounds[1].name = KString("B");
        input.compounds[1].instance = bytes;
        input.compounds[1].instanceWords = noted;
        input.compounds[1].instanceTypes = slots;
        const std::optional<std::vector<Segment>> segments = Helium::splitModule(input);
        return segments ? (*segments)[2].interface : SegmentDigest {
        };
    };
    auto interfaceOf = [&](const std::string& bytes, const std::vector<std::pair<uint32_t, uint32_t>>& slots) {
        return interfaceWith(bytes, words, slots);
    };
    const SegmentDigest base = interfaceOf(instance, types);
    ASSERT_NE(base, SegmentDigest{});
    struct Case {
        const char* what;
        size_t at;
        char byte;
        bool same;
    };
    const Case cases[] = {
        {"the image base", ContextImageWriter::ImageBaseOffset, 1, true},
        {"the next deferred word", ContextImageWriter::NextDeferredOffset + 7, 1, true},
        {"a type slot's own bytes", 137, 5, true},
        {"a word no write covers", 153, 1, false},
        {"the tail", 164, 'y', false},
        {"a header byte between its pointers", 8, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string changed = instance;
        changed[c.at] = char(changed[c.at] ^ c.byte);
        EXPECT_EQ(interfaceOf(changed, types) == base, c.same);
    }
    // The slot at 136 holds its type; the one at 144 is cleared again by the
    // named word over it.
    EXPECT_NE(interfaceOf(instance, {{136, 8}, {144, 9}}), base);
    EXPECT_EQ(interfaceOf(instance, {{136, 7}, {144, 10}}), base);

    // Tens of thousands of rewrites, noted from the image's end back: a type
    // slot in every word, every third one covered again by a named word
    // (enough of them to be taken in runs), and the named word's clearing
    // still comes last.
    constexpr size_t Slots = 40000;
    std::string large(ContextImageWriter::HeaderSize + 8 * Slots, '\0');
    std::vector<std::pair<uint32_t, uint32_t>> manyTypes;
    std::vector<uint64_t> manyWords;
    for (size_t k = Slots; k-- > 0;) {
        const uint32_t at = uint32_t(ContextImageWriter::HeaderSize + 8 * k);
        manyTypes.emplace_back(at, uint32_t(k % 50 + 1));
        if (k % 3 == 0) {
            put64(large, at, a + 8 * (k % 4));
            manyWords.push_back(uint64_t(at) << 1);
        }
    }
    auto largeInterface = [&](const std::vector<std::pair<uint32_t, uint32_t>>& slots) {
        return interfaceWith(large, manyWords, slots);
    };
    const SegmentDigest largeBase = largeInterface(manyTypes);
    ASSERT_NE(largeBase, SegmentDigest{});
    for (const size_t k : {size_t(0), size_t(1), size_t(20001), size_t(20002), size_t(39998), size_t(39999)}) {
        SCOPED_TRACE(k);
        std::vector<std::pair<uint32_t, uint32_t>> changed = manyTypes;
        changed[Slots - 1 - k].second += 100; // slot k's type
        EXPECT_EQ(largeInterface(changed) == largeBase, k % 3 == 0);
    }
    // What a named word names counts, in every run of the list: the first
    // noted (the last word), one in the middle, the last noted.
    for (const size_t k : {size_t(39999), size_t(20001), size_t(0)}) {
        SCOPED_TRACE(k);
        const std::string kept = large;
        put64(large, ContextImageWriter::HeaderSize + 8 * k, a + 8 * ((k + 1) % 4));
        EXPECT_NE(largeInterface(manyTypes), largeBase);
        large = kept;
    }
}

// A caller drops each compound's instance image (its bytes, noted words and
// member records) when told it is digested: what the split makes after that
// must not read it, for any number of compounds and helper threads.
TEST(Segment, AnImageToldDigestedIsReadNoMore)
{
    FrozenImageWriter writer;
    writer.beginPiece(8, 1);
    const uint64_t a = uint64_t(writer.allocate(64) - writer.dataPointer());
    constexpr size_t Compounds = 9;
    for (size_t k = 1; k < Compounds; ++k) {
        writer.beginPiece(8, uint32_t(k + 1));
        writer.allocate(16);
    }
    const std::string image(writer.image().constData(), size_t(writer.image().length()));
    struct Held {
        std::string instance;
        std::vector<uint64_t> words;
        std::vector<ContextMemberRecord> records;
    };
    auto split = [&](bool scribble) {
        std::vector<Held> held(Compounds);
        Helium::ModuleSplitInput input;
        input.image = image;
        input.marks = &writer.pieceMarks();
        input.compounds.resize(Compounds);
        for (size_t k = 0; k < Compounds; ++k) {
            input.compounds[k].name = KString(("C" + std::to_string(k)).c_str());
            Held& h = held[k];
            h.instance.assign(ContextImageWriter::HeaderSize + 16 + k * 8, '\0');
            put64(h.instance, ContextImageWriter::HeaderSize, a + 8 * (k % 8));
            h.instance.back() = char('a' + k);
            h.words = {uint64_t(ContextImageWriter::HeaderSize) << 1};
            ContextMemberRecord record{};
            record.kind = 1;
            record.word = a + 8 * ((k + 3) % 8);
            h.records = {record};
            input.compounds[k].instance = h.instance;
            input.compounds[k].instanceWords = h.words;
            input.compounds[k].instanceRecords = h.records;
        }
        std::vector<int> told(Compounds);
        input.instanceDigested = [&](size_t k) {
            ++told[k];
            if (!scribble)
                return;
            Held& h = held[k];
            std::fill(h.instance.begin(), h.instance.end(), '\xff');
            std::fill(h.words.begin(), h.words.end(), ~uint64_t(0));
            std::memset(static_cast<void*>(h.records.data()), 0xff, h.records.size() * sizeof(ContextMemberRecord));
        };
        const std::optional<std::vector<Segment>> segments = Helium::splitModule(input);
        EXPECT_EQ(told, std::vector<int>(Compounds, 1));
        std::vector<std::string> bytes;
        for (const Segment& segment : segments.value_or(std::vector<Segment>{}))
            bytes.push_back(Helium::encodeSegment(segment));
        return bytes;
    };
    const std::vector<std::string> kept = split(false);
    ASSERT_EQ(kept.size(), Compounds + 1);
    EXPECT_EQ(split(true), kept);
}

// The stored form keeps both lists; a word of the segment naming a place
// past its own list, or a list out of order, is refused on read.
TEST(Segment, StoredPlacesAreCheckedAgainstTheirLists)
{
    Segment segment;
    segment.name = KString("A");
    segment.data.assign(24, '\0');
    segment.pieces = {{8, 1, 0, 24}};
    segment.functions = {{0, 0, {}}};
    segment.exports = {8, 16};
    put64(segment.data, 0, 0 << 2);
    put64(segment.data, 8, 1 << 2 | 2);
    put32(segment.data, 16, 0 << 2);
    segment.relocations = {{0, Segment::SelfTarget, Segment::RelocationKind::Function},
        {8, Segment::SelfTarget, Segment::RelocationKind::Export},
        {16, Segment::SelfTarget, Segment::RelocationKind::Export32}};
    std::string printed;
    const std::optional<Segment> read = decodeCapturing(Helium::encodeSegment(segment), printed);
    ASSERT_TRUE(read.has_value()) << printed;
    expectSame(*read, segment);
    EXPECT_EQ(read->exports, segment.exports);

    const std::vector<std::pair<const char*, std::function<void(Segment&)>>> rows = {
        {"relocation names no function", [](Segment& s) { put64(s.data, 0, 1 << 2); }},
        {"relocation names no export", [](Segment& s) { put64(s.data, 8, 2 << 2); }},
        {"relocation names no export", [](Segment& s) { put32(s.data, 16, 2 << 2); }},
        {"export outside its data",
            [](Segment& s) {
                s.exports = {16, 8};
            }},
        {"export outside its data",
            [](Segment& s) {
                s.exports = {8, 32};
            }},
    };
    for (const auto& [why, change] : rows) {
        SCOPED_TRACE(why);
        Segment bad = segment;
        change(bad);
        EXPECT_FALSE(decodeCapturing(Helium::encodeSegment(bad), printed).has_value());
        EXPECT_NE(printed.find(why), std::string::npos) << printed;
        EXPECT_EQ(lineCount(printed), 1u);
    }
}

// Static members: each segment's stretch of the static object follows the
// ones before it in the link's order, and a word naming a static member
// gets its stretch's place added, whichever segment it lies in; a member
// past the stretch is refused, by the reader for the segment's own and by
// the link for an import's.
TEST(Segment, StaticMembersLandInTheirSegmentsStretchOfTheStaticObject)
{
    Project project;
    project.label.staticSize = 24;
    project.card.staticSize = 16;
    project.card.data.resize(48, '\0');
    project.card.pieces = {{0, 0, 0, 48}};
    put64(project.card.data, 32, 8); // its own second member
    put64(project.card.data, 40, 16); // Label's third
    project.card.relocations.push_back({32, Segment::SelfTarget, Segment::RelocationKind::Static});
    project.card.relocations.push_back({40, 0, Segment::RelocationKind::Static});
    std::string printed;
    const std::optional<Segment> back = decodeCapturing(Helium::encodeSegment(project.card), printed);
    ASSERT_TRUE(back.has_value()) << printed;
    EXPECT_EQ(back->staticSize, 16u);
    expectSame(project.card, *back);

    const std::optional<Helium::LinkedModule> linked = Helium::linkSegments(project.order());
    ASSERT_TRUE(linked.has_value());
    const uint64_t card = linked->positions[1];
    EXPECT_EQ(word64(linked->image, size_t(card) + 32), Segment::StaticMembersStart + 24 + 8);
    EXPECT_EQ(word64(linked->image, size_t(card) + 40), Segment::StaticMembersStart + 16);
    EXPECT_EQ(linked->staticEnd, Segment::StaticMembersStart + 24 + 16);
    // Card first: its stretch comes first, Label's after it.
    const std::optional<Helium::LinkedModule> moved =
        Helium::linkSegments({&project.card, &project.main, &project.label});
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(word64(moved->image, 32), Segment::StaticMembersStart + 8);
    EXPECT_EQ(word64(moved->image, 40), Segment::StaticMembersStart + 16 + 16);

    Segment past = project.card;
    put64(past.data, 32, 16);
    EXPECT_FALSE(decodeCapturing(Helium::encodeSegment(past), printed).has_value());
    EXPECT_NE(printed.find("relocation names no static member"), std::string::npos) << printed;

    // Its static initialisers and the module's mark that the link writes
    // the static part survive the stored form; an initialiser of a member
    // past the stretch or of code past the data does not read, and one in
    // a module whose static part is not the link's does not link.
    Segment initialised = project.card;
    initialised.staticInitialisers = {{16, 8, 3}, {0, 0, 5}};
    initialised.writesStaticPart = true;
    const std::optional<Segment> read = decodeCapturing(Helium::encodeSegment(initialised), printed);
    ASSERT_TRUE(read.has_value()) << printed;
    expectSame(initialised, *read);
    for (const Segment::StaticInitialiser wrong : {Segment::StaticInitialiser{16, 16, 3}, {48, 0, 3}, {0, 0, 0}}) {
        Segment bad = project.card;
        bad.staticInitialisers = {wrong};
        EXPECT_FALSE(decodeCapturing(Helium::encodeSegment(bad), printed).has_value());
        EXPECT_NE(printed.find("static initialiser outside its data or stretch"), std::string::npos) << printed;
    }
    initialised.writesStaticPart = false;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Helium::linkSegments({&project.label, &initialised, &project.main}).has_value());
    printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Link refused Card: static initialisers in a module whose static part is not the link's\n");
    put64(project.card.data, 40, 24);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Helium::linkSegments(project.order()).has_value());
    printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Link refused Card: a static member past Label\n");
}

TEST(Segment, LinkRefusesWhatWouldNameTheWrongData)
{
    struct Row {
        const char* what;
        std::function<void(Project&)> change;
    };
    const std::vector<Row> rows = {
        {"an import no segment provides", [](Project& p) { p.main.imports[1].name = KString("Missing"); }},
        {"compiled against another interface", [](Project& p) { p.label.interface[0] ^= 1; }},
        {"two segments of one name", [](Project& p) { p.card.name = KString("Label"); }},
        {"another link digest", [](Project& p) { p.card.linkDigest = 78; }},
        {"a data offset past its target", [](Project& p) { put64(p.card.data, 0, 40 | 2); }},
        {"a native index past its target", [](Project& p) { put32(p.main.data, 8, 2); }},
        {"a 32-bit data offset past its target", [](Project& p) { put32(p.main.data, 12, 36); }},
        {"a debug location past its target", [](Project& p) { put32(p.card.data, 12, 3); }},
        {"a relocation past the data", [](Project& p) { p.main.relocations[1].at = 16; }},
        {"a relocation naming no import", [](Project& p) { p.main.relocations[0].target = 2; }},
        {"a function outside its pieces",
            [](Project& p) {
                p.card.functions = {{40, 0, {}}};
            }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Project project;
        row.change(project);
        testing::internal::CaptureStdout();
        const std::optional<Helium::LinkedModule> linked = Helium::linkSegments(project.order());
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(linked.has_value());
        EXPECT_EQ(lineCount(printed), 1u) << printed;
        EXPECT_EQ(printed.rfind("Link refused ", 0), 0u) << printed;
    }
}

// A link of enough segments to be relocated on several threads places and
// relocates each as one thread would, and a refused one names the first
// refused segment in their order, whichever thread met it first.
TEST(Segment, ALinkOfManySegmentsRelocatesEachAndNamesTheFirstRefused)
{
    constexpr size_t Count = 300;
    auto chain = [] {
        std::vector<Segment> segments(Count);
        for (size_t i = 0; i < Count; ++i) {
            Segment& segment = segments[i];
            segment.name = KString::fromUtf8("S" + std::to_string(i));
            segment.linkDigest = 77;
            segment.interface = digestOf(("interface " + std::to_string(i)).c_str());
            segment.data.assign(16, '\0');
            segment.pieces = {{0, 0, 0, 16}};
            // Word 0 names the segment before's second word (its own first
            // for S0), word 8 its own start.
            put64(segment.data, 0, 8 | 2);
            segment.relocations = {{0, i ? 0 : Segment::SelfTarget, Segment::RelocationKind::DataOffset},
                {8, Segment::SelfTarget, Segment::RelocationKind::DataOffset}};
            if (i)
                segment.imports = {{KString::fromUtf8("S" + std::to_string(i - 1)), segments[i - 1].interface}};
        }
        return segments;
    };
    auto orderOf = [](const std::vector<Segment>& segments) {
        std::vector<const Segment*> order;
        for (const Segment& segment : segments)
            order.push_back(&segment);
        return order;
    };
    const std::vector<Segment> whole = chain();
    const std::optional<Helium::LinkedModule> linked = Helium::linkSegments(orderOf(whole));
    ASSERT_TRUE(linked.has_value());
    ASSERT_EQ(linked->image.size(), Count * 16);
    for (size_t i = 0; i < Count; ++i) {
        EXPECT_EQ(word64(linked->image, i * 16), (i ? (i - 1) * 16 + 8 : 8) | 2) << i;
        EXPECT_EQ(word64(linked->image, i * 16 + 8), i * 16) << i;
    }
    const struct {
        std::vector<size_t> refused;
        const char* printed;
    } rows[] = {
        {{Count - 1}, "Link refused S299: a relocation that names no import\n"},
        {{250, 61, 260}, "Link refused S61: a relocation that names no import\n"},
        {{1, 2}, "Link refused S1: a relocation that names no import\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.printed);
        std::vector<Segment> segments = chain();
        for (const size_t i : row.refused)
            segments[i].relocations[0].target = 1;
        testing::internal::CaptureStdout();
        const std::optional<Helium::LinkedModule> refused = Helium::linkSegments(orderOf(segments));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.printed);
        EXPECT_FALSE(refused.has_value());
    }

    // In place, every segment's data in one image where it is placed (the
    // layout's first part written beside the relocation): the copying
    // link's bytes and layout; refused, the same line and the layout it was
    // given left as it was.
    auto linkInPlace = [&](const std::vector<Segment>& segments, std::string& layout) {
        KStringBytes image;
        std::vector<Helium::SegmentDataInPlace> data(Count);
        for (size_t i = 0; i < Count; ++i) {
            data[i] = {{i * 16}, 16};
            image.append(segments[i].data.data(), 16);
        }
        return Helium::linkSegmentsInPlace(orderOf(segments), data, std::move(image), &layout);
    };
    std::string copiedLayout = "before ";
    ASSERT_TRUE(Helium::linkSegments(orderOf(whole), &copiedLayout).has_value());
    std::string layout = "before ";
    const std::optional<Helium::LinkedModule> inPlace = linkInPlace(whole, layout);
    ASSERT_TRUE(inPlace.has_value());
    EXPECT_EQ(inPlace->image, linked->image.view());
    EXPECT_EQ(layout, copiedLayout);
    std::vector<Segment> segments = chain();
    segments[61].relocations[0].target = 1;
    layout = "before ";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(linkInPlace(segments, layout).has_value());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Link refused S61: a relocation that names no import\n");
    EXPECT_EQ(layout, "before ");
}

// A kept link starts from its last image only when every changed segment
// keeps its layout; whichever way it links, the bytes, natives and
// refusals are linkSegments' own, and a refused or relaid link leaves no
// image behind that a later link could use.
TEST(Segment, AKeptLinkGivesTheWholeLinksBytesAndKeepsOnlyWhatStillFits)
{
    // Behind a module header, so that Card's function is listed in tables.
    const auto header = std::make_shared<Segment>();
    header->name = KString(":module");
    header->linkDigest = 77;
    header->data.assign(FrozenImageWriter::HeaderSize, '\0');
    header->pieces = {{0, 0, 0, FrozenImageWriter::HeaderSize}};
    Project base;
    base.card.functions = {{24, 3, {1, 2}}};
    const auto label = std::make_shared<const Segment>(base.label);
    const auto card = std::make_shared<const Segment>(base.card);
    const auto main = std::make_shared<const Segment>(base.main);
    auto expectWhole = [](const std::vector<std::shared_ptr<const Segment>>& order, const Helium::LinkedModule* kept) {
        std::vector<const Segment*> plain;
        for (const auto& segment : order)
            plain.push_back(segment.get());
        testing::internal::CaptureStdout();
        const std::optional<Helium::LinkedModule> whole = Helium::linkSegments(plain);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(whole.has_value(), kept != nullptr);
        if (!whole)
            return;
        EXPECT_EQ(kept->image, whole->image);
        EXPECT_EQ(kept->positions, whole->positions);
        ASSERT_EQ(kept->natives.size(), whole->natives.size());
        for (size_t n = 0; n < whole->natives.size(); ++n) {
            EXPECT_EQ(kept->natives[n].position, whole->natives[n].position);
            EXPECT_EQ(kept->natives[n].type, whole->natives[n].type);
        }
        EXPECT_EQ(kept->debugLocationCount, whole->debugLocationCount);
        EXPECT_EQ(kept->staticEnd, whole->staticEnd);
    };
    struct Row {
        const char* what;
        std::function<void(Segment&)> change;
        bool kept; // linked from the kept image
        bool links;
    };
    const std::vector<Row> rows = {
        {"nothing changed but the object", [](Segment&) {}, true, true},
        {"another debug location of its own", [](Segment& c) { put32(c.data, 20, 1); }, true, true},
        {"a word naming another place of its import", [](Segment& c) { put64(c.data, 0, 16 | 2); }, true, true},
        {"a word relocated no more", [](Segment& c) { c.relocations.erase(c.relocations.begin() + 5); }, true, true},
        {"a native of another type", [](Segment& c) { c.natives[1].type = 12; }, true, true},
        {"a function of other types", [](Segment& c) { c.functions[0].parameters = {4}; }, true, true},
        {"its code longer",
            [](Segment& c) {
                c.data.append(8, '\0');
                c.pieces[0].length += 8;
            },
            false, true},
        {"a function moved", [](Segment& c) { c.functions[0].offset = 16; }, false, true},
        {"a native moved", [](Segment& c) { c.natives[1].position = 8; }, false, true},
        {"another interface, which its importer was not compiled against", [](Segment& c) { c.interface[0] ^= 1; },
            false, false},
        {"a data offset past its import", [](Segment& c) { put64(c.data, 0, 40 | 2); }, true, false},
        {"a relocation naming no import", [](Segment& c) { c.relocations[0].target = 3; }, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Helium::KeptLink link;
        const std::vector<std::shared_ptr<const Segment>> original = {header, label, card, main};
        ASSERT_NE(link.link(original), nullptr);
        EXPECT_FALSE(link.lastWasKept());
        auto changed = std::make_shared<Segment>(base.card);
        row.change(*changed);
        const std::vector<std::shared_ptr<const Segment>> edited = {header, label, changed, main};
        testing::internal::CaptureStdout();
        const Helium::LinkedModule* linked = link.link(edited);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(linked != nullptr, row.links);
        EXPECT_EQ(lineCount(printed), row.links ? 0u : 1u) << printed;
        expectWhole(edited, linked);
        if (linked) {
            EXPECT_EQ(link.lastWasKept(), row.kept);
        }
        // Back to the first segments: from the kept image when the edit
        // kept the layout, whole after a refusal or another layout.
        const Helium::LinkedModule* back = link.link(original);
        EXPECT_EQ(link.lastWasKept(), row.kept && row.links);
        expectWhole(original, back);
    }

    // The header's segment changed: the word naming the function tables,
    // which the link writes there, stays.
    Helium::KeptLink link;
    ASSERT_NE(link.link({header, label, card, main}), nullptr);
    auto otherHeader = std::make_shared<Segment>(*header);
    otherHeader->data[FrozenImageWriter::HeaderSize - 1] = 'x';
    expectWhole({otherHeader, label, card, main}, link.link({otherHeader, label, card, main}));
    EXPECT_TRUE(link.lastWasKept());

    // Another order, or another count, is linked whole.
    ASSERT_NE(link.link({header, card, label, main}), nullptr);
    EXPECT_FALSE(link.lastWasKept());
    expectWhole({header, card, label, main}, link.link({header, card, label, main}));
    EXPECT_TRUE(link.lastWasKept());
    auto extra = std::make_shared<Segment>();
    extra->name = KString("Extra");
    extra->linkDigest = 77;
    ASSERT_NE(link.link({header, label, card, main, extra}), nullptr);
    EXPECT_FALSE(link.lastWasKept());
}

// A stored link layout is seeded over its image only when that image holds
// the module header, which a link again writes: a layout of a shorter image
// (every piece and table inside it, as a forged one may claim) keeps
// nothing.
TEST(Segment, AKeptLinkSeedsOnlyALayoutOfAnImageWithItsHeader)
{
    const auto header = std::make_shared<Segment>();
    header->name = KString(":module");
    header->linkDigest = 77;
    header->data.assign(FrozenImageWriter::HeaderSize, '\0');
    header->pieces = {{0, 0, 0, FrozenImageWriter::HeaderSize}};
    const Project project;
    for (const bool withHeader : {true, false}) {
        SCOPED_TRACE(withHeader ? "behind the header" : "without it");
        std::vector<const Segment*> order = project.order();
        if (withHeader)
            order.insert(order.begin(), header.get());
        std::string layout;
        std::optional<Helium::LinkedModule> linked = Helium::linkSegments(order, &layout);
        ASSERT_TRUE(linked.has_value());
        ASSERT_EQ(linked->image.size() >= FrozenImageWriter::HeaderSize, withHeader);
        Helium::KeptLink link;
        EXPECT_EQ(link.seed(layout, std::move(linked->image)), withHeader);
        EXPECT_EQ(link.holds(), withHeader);
    }
}

// A link's layout seeded with the very segments it linked holds those
// segments: an edit that keeps a segment's layout links from the seeded
// image, with a whole link's bytes. Segments the form does not describe
// (another layout, another count, functions of other types) keep nothing.
TEST(Segment, AKeptLinkSeededWithItsOwnSegmentsLinksAnEditFromItsImage)
{
    const auto header = std::make_shared<Segment>();
    header->name = KString(":module");
    header->linkDigest = 77;
    header->data.assign(FrozenImageWriter::HeaderSize, '\0');
    header->pieces = {{0, 0, 0, FrozenImageWriter::HeaderSize}};
    Project base;
    base.card.functions = {{24, 3, {1, 2}}};
    const std::vector<std::shared_ptr<const Segment>> whole = {header, std::make_shared<const Segment>(base.label),
        std::make_shared<const Segment>(base.card), std::make_shared<const Segment>(base.main)};
    std::vector<const Segment*> order;
    for (const auto& segment : whole)
        order.push_back(segment.get());
    std::string layout;
    std::optional<Helium::LinkedModule> linked = Helium::linkSegments(order, &layout);
    ASSERT_TRUE(linked.has_value());
    const std::string image(linked->image.view());

    Helium::KeptLink link;
    ASSERT_TRUE(link.seed(layout, KStringBytes(image), whole));
    EXPECT_EQ(link.held(), whole);
    auto edited = std::make_shared<Segment>(base.card);
    put32(edited->data, 20, 1); // another debug location of its own
    const std::vector<std::shared_ptr<const Segment>> next = {header, whole[1], edited, whole[3]};
    const Helium::LinkedModule* kept = link.link(next);
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(link.lastWasKept());
    std::vector<const Segment*> nextOrder;
    for (const auto& segment : next)
        nextOrder.push_back(segment.get());
    const std::optional<Helium::LinkedModule> again = Helium::linkSegments(nextOrder);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(kept->image, again->image);

    struct Row {
        const char* what;
        std::function<void(std::vector<std::shared_ptr<const Segment>>&)> change;
    };
    const Row rows[] = {
        {"a segment of another layout",
            [&](auto& segments) {
                auto longer = std::make_shared<Segment>(base.card);
                longer->data.append(8, '\0');
                longer->pieces[0].length += 8;
                segments[2] = longer;
            }},
        {"a function of other types",
            [&](auto& segments) {
                auto other = std::make_shared<Segment>(base.card);
                other->functions[0].parameters = {4};
                segments[2] = other;
            }},
        {"a segment too few", [](auto& segments) { segments.pop_back(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::shared_ptr<const Segment>> given = whole;
        row.change(given);
        Helium::KeptLink other;
        EXPECT_FALSE(other.seed(layout, KStringBytes(image), given));
        EXPECT_FALSE(other.holds());
        EXPECT_TRUE(other.held().empty());
    }
}

// A layout form seeded over bytes its holder keeps is read in place: a
// segment found at its place is handed back undecoded, an edit links from
// the seeded image with a whole link's bytes and writes the seeded form
// again, and every layout reads as an eager seed's. A form whose bytes
// changed after the seed checked them gives a layout of nothing: the link
// asks for the segments whole, with one line.
TEST(Segment, ALayoutFormSeededInPlaceLinksAnEditAsAWholeLink)
{
    const auto header = std::make_shared<Segment>();
    header->name = KString(":module");
    header->linkDigest = 77;
    header->data.assign(FrozenImageWriter::HeaderSize, '\0');
    header->pieces = {{0, 0, 0, FrozenImageWriter::HeaderSize}};
    Project base;
    // Each compound's pieces in its place's order, as a compile places them.
    base.label.pieces[0].order = base.label.pieces[1].order = 1;
    base.card.pieces[0].order = 2;
    base.main.pieces[0].order = 3;
    const std::vector<std::shared_ptr<const Segment>> whole = {header, std::make_shared<const Segment>(base.label),
        std::make_shared<const Segment>(base.card), std::make_shared<const Segment>(base.main)};
    auto wholeOrder = [](const std::vector<std::shared_ptr<const Segment>>& segments) {
        std::vector<const Segment*> order;
        for (const auto& segment : segments)
            order.push_back(segment.get());
        return order;
    };
    std::string layout;
    std::optional<Helium::LinkedModule> linked = Helium::linkSegments(wholeOrder(whole), &layout);
    ASSERT_TRUE(linked.has_value());
    const std::string image(linked->image.view());
    auto edited = std::make_shared<Segment>(base.card);
    put32(edited->data, 20, 1); // another debug location of its own
    const std::optional<Helium::LinkedModule> expected =
        Helium::linkSegments(wholeOrder({header, whole[1], edited, whole[3]}));
    ASSERT_TRUE(expected.has_value());

    auto form = std::make_shared<std::string>(layout);
    Helium::KeptLink link;
    ASSERT_TRUE(link.seed(*form, KStringBytes(image), form));
    EXPECT_EQ(link.heldCount(), 4u);
    EXPECT_EQ(link.heldAt(1, KString("Card")), nullptr);
    EXPECT_EQ(link.heldAt(4, KString("App")), nullptr);
    std::vector<std::shared_ptr<const Segment>> next;
    for (const char* name : {":module", "Label", "Card", "App"}) {
        next.push_back(link.heldAt(next.size(), KString(name)));
        ASSERT_NE(next.back(), nullptr) << name;
    }
    next[2] = edited;
    const Helium::LinkedModule* kept = link.link(next);
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(link.lastWasKept());
    EXPECT_EQ(kept->image, expected->image);
    EXPECT_TRUE(link.layoutAsSeeded());
    std::string again;
    link.encode(again);
    EXPECT_EQ(again, layout);
    Helium::KeptLink eager;
    ASSERT_TRUE(eager.seed(layout, KStringBytes(image)));
    const Helium::LinkedModule* eagerLinked = eager.link(eager.held());
    ASSERT_NE(eagerLinked, nullptr);
    ASSERT_EQ(link.held().size(), eager.held().size());
    for (size_t i = 0; i < eager.held().size(); ++i) {
        const Segment& a = *link.held()[i];
        const Segment& b = *eager.held()[i];
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.pieces.size(), b.pieces.size());
        EXPECT_EQ(a.natives.size(), b.natives.size());
        EXPECT_EQ(a.interface, b.interface);
        EXPECT_EQ(kept->piecePositions[i], eagerLinked->piecePositions[i]);
    }

    auto changing = std::make_shared<std::string>(layout);
    Helium::KeptLink damaged;
    ASSERT_TRUE(damaged.seed(*changing, KStringBytes(image), changing));
    std::vector<std::shared_ptr<const Segment>> held;
    for (const char* name : {":module", "Label", "Card", "App"})
        held.push_back(damaged.heldAt(held.size(), KString(name)));
    held[2] = edited;
    std::fill(changing->begin(), changing->end(), '\0');
    testing::internal::CaptureStdout();
    EXPECT_EQ(damaged.link(held), nullptr);
    EXPECT_EQ(lineCount(testing::internal::GetCapturedStdout()), 1u);
    EXPECT_TRUE(damaged.lastNeededSegments());
}

// A stored file written in parts (a link layout's head, its form where it
// was read, its check) carries the check of the whole: parts that end
// inside a word, inside a turn of the four lanes or are empty included.
TEST(Segment, TheCheckOfBytesGivenInPartsIsTheCheckOfTheirWhole)
{
    std::string bytes;
    for (int i = 0; i < 100; ++i)
        bytes.push_back(char((i * 37 + 11) & 0xFF));
    const std::vector<std::vector<size_t>> cuts = {
        {}, {0}, {1}, {8}, {3, 5}, {7, 9, 31, 33}, {12, 12, 44}, {92}, {40, 41, 42, 43, 44, 45, 46, 47, 48}};
    for (const size_t length : {size_t(0), size_t(5), size_t(8), size_t(32), size_t(37), size_t(64), size_t(100)}) {
        const std::string_view whole = std::string_view(bytes).substr(0, length);
        for (const std::vector<size_t>& at : cuts) {
            Helium::StoredDigest parts;
            size_t from = 0;
            for (size_t cut : at) {
                cut = std::min(cut, length);
                parts.add(whole.substr(from, cut - from));
                from = cut;
            }
            parts.add(whole.substr(from));
            EXPECT_EQ(parts.finish(), Helium::storedSegmentDigestOf(whole))
                << "length " << length << ", " << at.size() << " cuts";
        }
    }
    // One byte at a time.
    Helium::StoredDigest each;
    for (const char c : bytes)
        each.add(std::string_view(&c, 1));
    EXPECT_EQ(each.finish(), Helium::storedSegmentDigestOf(bytes));
}

// The check is part of every stored form: its value for given bytes never
// changes with how it is computed (whole 32-byte turns, a word or a tail
// left over, several turns of the four lanes).
TEST(Segment, TheCheckOfStoredBytesKeepsItsValues)
{
    std::string bytes;
    for (int i = 0; i < 300; ++i)
        bytes.push_back(char((i * 37 + 11) & 0xFF));
    const std::vector<std::pair<size_t, std::string>> known = {
        {0, "77ac9434c7bbba1e97025e9cc7da5de0"},
        {1, "e258d63bbdfcbb8d489090feedb2c91a"},
        {7, "46fe07070e05c94839ab1ea2d47fbec9"},
        {8, "f30524543433825d82f65f1899b8def6"},
        {31, "4dc83121aa7a0941489cb00aed26af17"},
        {32, "41d6accc294f7b65612b566f5e98df8f"},
        {33, "511a6eb9481061aea8c34b4c99392364"},
        {64, "5ad7d0afb570e0bc38e6de424f456644"},
        {95, "3125c46f481d7c1d516be837079e8952"},
        {300, "15fb624bf22e739cc84a4b48b0fb2a24"},
    };
    for (const auto& [length, hex] : known)
        EXPECT_EQ(
            Helium::segmentDigestHex(Helium::storedSegmentDigestOf(std::string_view(bytes).substr(0, length))), hex)
            << "length " << length;
    // Given in parts that leave a word and a turn open between them.
    Helium::StoredDigest parts;
    parts.add(std::string_view(bytes).substr(0, 3));
    parts.add(std::string_view(bytes).substr(3, 100));
    parts.add(std::string_view(bytes).substr(103));
    EXPECT_EQ(Helium::segmentDigestHex(parts.finish()), "15fb624bf22e739cc84a4b48b0fb2a24");
}

TEST(Segment, DamagedOrForeignStoredFormsAreRefusedWithOneLine)
{
    const Project project;
    const std::string good = Helium::encodeSegment(project.card);
    std::string printed;
    // Every byte flipped in turn, and every truncation.
    for (size_t i = 0; i < good.size(); ++i) {
        std::string flipped = good;
        flipped[i] = char(flipped[i] ^ 0x10);
        EXPECT_FALSE(decodeCapturing(flipped, printed).has_value()) << "byte " << i;
        EXPECT_EQ(lineCount(printed), 1u) << "byte " << i;
    }
    for (size_t length = 0; length < good.size(); ++length) {
        EXPECT_FALSE(decodeCapturing(std::string_view(good).substr(0, length), printed).has_value()) << length;
        EXPECT_EQ(lineCount(printed), 1u) << length;
    }
    // Forged with a correct digest: another build, another format, counts
    // beyond the bytes there, a relocation outside the data.
    auto forged = [&](const std::function<void(std::string&)>& change) {
        std::string body = good.substr(0, good.size() - 16);
        change(body);
        const SegmentDigest digest = Helium::storedSegmentDigestOf(body);
        return body + std::string(reinterpret_cast<const char*>(digest.data()), 16);
    };
    const std::vector<std::pair<const char*, std::function<void(std::string&)>>> rows = {
        {"written by another build", [](std::string& b) { b[8] = char(b[8] == 'a' ? 'b' : 'a'); }},
        {"not a segment of this format", [](std::string& b) { b[4] = 5; }}, // the version before
        {"counts beyond its size", [](std::string& b) { put32(b, 76, 0x7FFFFFFF); }},
        {"counts beyond its size", [](std::string& b) { put32(b, 88, 0x7FFFFFFF); }},
        {"counts beyond its size", [](std::string& b) { put32(b, 96, 0x7FFFFFFF); }}, // static initialisers
        {"bad header", [](std::string& b) { put32(b, 100, 2); }}, // a flag no version has
        {"counts beyond its size", [](std::string& b) { put64(b, 104, uint64_t(1) << 40); }},
        {"relocation outside its data", [](std::string& b) { put64(b, b.size() - 32 - 16 * 2 - 24 * 6 + 24 * 5, 28); }},
    };
    for (const auto& [why, change] : rows) {
        SCOPED_TRACE(why);
        EXPECT_FALSE(decodeCapturing(forged(change), printed).has_value());
        EXPECT_NE(printed.find(why), std::string::npos) << printed;
        EXPECT_EQ(lineCount(printed), 1u);
    }
}

class StoredSegments : public KivoTest::CacheHomeFixture {
protected:
    StoredSegments() : CacheHomeFixture("segment_store") { }
    // Two states of one compound's segment under one key (the same inputs,
    // other data); its own location words keep naming locations it has.
    static std::pair<Segment, Segment> twoStatesOf(const Segment& card)
    {
        auto fill = [](Segment& segment, char byte) {
            segment.data.assign(size_t(1) << 20, byte);
            put32(segment.data, 16, 0);
            put32(segment.data, 20, 3);
        };
        Segment big = card;
        fill(big, 'x');
        big.pieces = {{0, 0, 0, big.data.size()}};
        Segment other = big;
        fill(other, 'y');
        return {big, other};
    }
    // A process for each segment, storing it 40 times by store.
    static std::vector<pid_t> startWriters(
        const std::vector<const Segment*>& segments, const std::function<bool(const Segment&)>& store)
    {
        std::vector<pid_t> writers;
        for (const Segment* segment : segments) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                for (int i = 0; i < 40; ++i) {
                    if (!store(*segment))
                        ::_exit(1);
                }
                ::_exit(0);
            }
            writers.push_back(pid);
        }
        return writers;
    }
    static void waitForWriters(const std::vector<pid_t>& writers)
    {
        for (const pid_t pid : writers) {
            ASSERT_GT(pid, 0);
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
    }
    static std::string pathOf(const Segment& segment)
    {
        return Helium::SegmentStore::storedPath(segment.inputKey()).toStdString();
    }
    static std::string fileText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void writeText(const std::string& path, const std::string& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
};

TEST_F(StoredSegments, StoredSegmentsComeBackAndUnusableOnesAreDropped)
{
    const Project project;
    const std::string path = pathOf(project.card);
    EXPECT_EQ(path.rfind(m_folder + "/kivo/kivo-segment-", 0), 0u) << path;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Helium::SegmentStore::load(project.card.inputKey()).has_value()); // none yet: silent
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(Helium::SegmentStore::store(project.card));
    std::optional<Segment> back = Helium::SegmentStore::load(project.card.inputKey());
    ASSERT_TRUE(back.has_value());
    expectSame(project.card, *back);

    // Damaged, truncated, of other inputs (another segment's file under this
    // key): one line each, the file removed, a later store works again.
    const std::string good = fileText(path);
    std::string damaged = good;
    damaged[damaged.size() / 2] ^= 1;
    const std::vector<std::pair<const char*, std::string>> rows = {
        {"damaged (digest)", damaged},
        {"truncated", good.substr(0, 64)},
        {"recorded for other inputs", Helium::encodeSegment(project.label)},
    };
    for (const auto& [why, bytes] : rows) {
        SCOPED_TRACE(why);
        writeText(path, bytes);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(Helium::SegmentStore::load(project.card.inputKey()).has_value());
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find(why), std::string::npos) << printed;
        EXPECT_EQ(lineCount(printed), 1u);
        EXPECT_NE(::access(path.c_str(), F_OK), 0);
        ASSERT_TRUE(Helium::SegmentStore::store(project.card));
        EXPECT_TRUE(Helium::SegmentStore::load(project.card.inputKey()).has_value());
    }

    // Kept in memory by their inputs.
    Helium::SegmentStore kept;
    kept.keep(std::make_shared<Segment>(project.card));
    EXPECT_NE(kept.find(project.card.inputKey()), nullptr);
    EXPECT_EQ(kept.find(project.label.inputKey()), nullptr);
    kept.keep(std::make_shared<Segment>(project.card));
    EXPECT_EQ(kept.keptCount(), 1u);
}

// A compiled project's segments stored and damaged as a disk or another
// build would: every byte of a compound's stored file flipped in turn,
// truncations of every length class, a file of another build (its digest
// made right), a file of other inputs under the key. Each is dropped with one
// line and removed, never trusted; the good file read back is the segment.
TEST_F(StoredSegments, DamagedStoredSegmentsOfACompileAreDroppedWithOneLine)
{
    registerFixtureTypes();
    const std::unique_ptr<CompiledProject> project =
        compileProjectWith({{"p/Main.kivo",
                                "FixtureItem as main {\n"
                                "    width: Card.shared + 2\n"
                                "    height: main.twice(3)\n"
                                "    function twice(Int n) -> Int { return n * 2 + Card.shared }\n"
                                "}\n"},
                               {"p/Card.kivo",
                                   "FixtureItem as card {\n"
                                   "    static property Int shared: 3\n"
                                   "    property String title: \"card\"\n"
                                   "    function label(Int n, String s) -> String { return s + n }\n"
                                   "}\n"}},
            "p/Main.kivo", 0, [](Helium::Compiler& compiler) { compiler.setKeepsSegments(true); });
    ASSERT_FALSE(project->module.isEmpty());
    ASSERT_TRUE(project->compiler->segments());
    const std::vector<Segment>& segments = *project->compiler->segments();
    ASSERT_GE(segments.size(), 3u);
    const Segment* card = nullptr;
    for (const Segment& segment : segments) {
        ASSERT_TRUE(Helium::SegmentStore::store(segment));
        if (segment.name.toStdString().find("Card.kivo#") != std::string::npos)
            card = &segment;
    }
    ASSERT_NE(card, nullptr);
    ASSERT_FALSE(card->relocations.empty());
    ASSERT_FALSE(card->functions.empty());
    const SegmentDigest key = card->inputKey();
    const std::string path = pathOf(*card);
    const std::string good = fileText(path);
    ASSERT_FALSE(good.empty());

    // Loads what the file now holds: nothing, one line, the file removed.
    auto dropped = [&](const std::string& bytes, const char* why) {
        writeText(path, bytes);
        testing::internal::CaptureStdout();
        const bool loaded = Helium::SegmentStore::load(key).has_value();
        const std::string printed = testing::internal::GetCapturedStdout();
        const bool removed = ::access(path.c_str(), F_OK) != 0;
        const bool named = !why || printed.find(why) != std::string::npos;
        return !loaded && lineCount(printed) == 1 && removed && named;
    };
    size_t kept = 0;
    for (size_t i = 0; i < good.size(); ++i) {
        std::string flipped = good;
        flipped[i] = char(flipped[i] ^ 0x01);
        if (!dropped(flipped, nullptr))
            ++kept;
    }
    EXPECT_EQ(kept, 0u) << "of " << good.size() << " flipped bytes, some were not dropped with one line";
    for (const size_t length : {size_t(0), size_t(7), size_t(64), size_t(119), size_t(120), size_t(136),
             good.size() / 2, good.size() - 17, good.size() - 16, good.size() - 8, good.size() - 1}) {
        SCOPED_TRACE(length);
        EXPECT_TRUE(dropped(good.substr(0, length), nullptr));
    }
    std::string foreign = good.substr(0, good.size() - 16);
    foreign[8] = char(foreign[8] == 'a' ? 'b' : 'a');
    const SegmentDigest digest = Helium::storedSegmentDigestOf(foreign);
    foreign.append(reinterpret_cast<const char*>(digest.data()), 16);
    EXPECT_TRUE(dropped(foreign, "written by another build"));
    for (const Segment& segment : segments) {
        if (&segment != card) {
            EXPECT_TRUE(dropped(Helium::encodeSegment(segment), "recorded for other inputs"));
        }
    }

    writeText(path, good);
    const std::optional<Segment> back = Helium::SegmentStore::load(key);
    ASSERT_TRUE(back.has_value());
    expectSame(*card, *back);
}

// A stored file is written whole whether its name is new or taken (the
// second write replaces the first), leaves no other file beside it, and
// writes nothing into a folder that is not there.
TEST_F(StoredSegments, AStoredFileIsWrittenWholeNewOrOverAnOldOne)
{
    const std::string folder = m_folder + "/kivo";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/kivo-segment-written.kseg";
    const std::string first(100000, 'a'), second = "second";
    ASSERT_TRUE(Helium::SegmentStore::writeFile(KString::fromUtf8(path), first));
    EXPECT_EQ(fileText(path), first);
    ASSERT_TRUE(Helium::SegmentStore::writeFile(KString::fromUtf8(path), second));
    EXPECT_EQ(fileText(path), second);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"kivo-segment-written.kseg"});
    EXPECT_FALSE(Helium::SegmentStore::writeFile(KString::fromUtf8(m_folder + "/none/kivo-segment-x.kseg"), second));
    EXPECT_FALSE(std::filesystem::exists(m_folder + "/none"));
}

TEST_F(StoredSegments, ReadersNeverSeeAHalfWrittenSegment)
{
    // Two writers store two states of one compound's segment under one key
    // (the same inputs, other data) while this process reads: every read is
    // one of the two, or nothing before the first rename.
    Project project;
    const auto [big, other] = twoStatesOf(project.card);
    const std::vector<pid_t> writers =
        startWriters({&big, &other}, [](const Segment& segment) { return Helium::SegmentStore::store(segment); });
    int seen = 0;
    for (int i = 0; i < 200; ++i) {
        testing::internal::CaptureStdout();
        const std::optional<Segment> read = Helium::SegmentStore::load(big.inputKey());
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed, "");
        if (read) {
            ++seen;
            EXPECT_TRUE(read->data == big.data || read->data == other.data);
        }
    }
    waitForWriters(writers);
    const std::optional<Segment> last = Helium::SegmentStore::load(big.inputKey());
    ASSERT_TRUE(last.has_value());
    EXPECT_TRUE(last->data == big.data || last->data == other.data);
    (void)seen;
}

// A pack of segments: the forms in one file, each found through the index.
class SegmentPacks : public StoredSegments {
protected:
    std::string packPath() const { return m_folder + "/kivo/kivo-build-test.segments"; }
    static std::vector<std::pair<SegmentDigest, std::string>> formsOf(const std::vector<const Segment*>& segments)
    {
        std::vector<std::pair<SegmentDigest, std::string>> forms;
        for (const Segment* segment : segments)
            forms.emplace_back(segment->inputKey(), Helium::encodeSegment(*segment));
        return forms;
    }
    bool write(const std::vector<std::pair<SegmentDigest, std::string>>& forms) const
    {
        Helium::SegmentPackWriter writer(KString::fromUtf8(packPath()));
        // In two calls, as a writer thread hands them on.
        const size_t half = forms.size() / 2;
        return writer.add({forms.begin(), forms.begin() + long(half)}) &&
            writer.add({forms.begin() + long(half), forms.end()}) && writer.finish();
    }
    std::vector<std::string> folderNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder + "/kivo"))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

// Written in parts, over an old pack, the bytes are the in-memory form's and
// every segment comes back; a key it does not name is silent; a writer that
// never finishes or has no folder leaves nothing.
TEST_F(SegmentPacks, APackIsWrittenWholeAndGivesEachSegmentBack)
{
    const Project project;
    std::filesystem::create_directories(m_folder + "/kivo");
    const auto forms = formsOf({&project.label, &project.card});
    ASSERT_TRUE(write(formsOf({&project.main})));
    ASSERT_TRUE(write(forms));
    EXPECT_EQ(fileText(packPath()), Helium::SegmentPackWriter::encode(forms));
    EXPECT_EQ(folderNames(), std::vector<std::string>{"kivo-build-test.segments"});

    testing::internal::CaptureStdout();
    std::optional<Helium::SegmentPack> pack = Helium::SegmentPack::open(KString::fromUtf8(packPath()));
    ASSERT_TRUE(pack.has_value());
    EXPECT_EQ(pack->count(), 2u);
    for (const Segment* segment : {&project.label, &project.card}) {
        SegmentDigest output{};
        std::optional<Segment> back = pack->load(segment->inputKey(), &output);
        ASSERT_TRUE(back.has_value());
        expectSame(*segment, *back);
        const std::string form = Helium::encodeSegment(*segment);
        EXPECT_EQ(std::memcmp(output.data(), form.data() + form.size() - 16, 16), 0);
        EXPECT_TRUE(pack->holds(segment->inputKey(), output));
        output[0] ^= 1;
        EXPECT_FALSE(pack->holds(segment->inputKey(), output));
    }
    EXPECT_FALSE(pack->load(project.main.inputKey()).has_value());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    {
        Helium::SegmentPackWriter abandoned(KString::fromUtf8(m_folder + "/kivo/kivo-build-other.segments"));
        ASSERT_TRUE(abandoned.add(forms));
    }
    EXPECT_EQ(folderNames(), std::vector<std::string>{"kivo-build-test.segments"});
    Helium::SegmentPackWriter nowhere(KString::fromUtf8(m_folder + "/none/kivo-build-x.segments"));
    EXPECT_FALSE(nowhere.add(forms));
    EXPECT_FALSE(nowhere.finish());
    EXPECT_FALSE(std::filesystem::exists(m_folder + "/none"));
}

// A pack of many megabytes, written in parts (its blocks allocated ahead in
// growing steps), holds exactly the in-memory form's bytes and no blocks
// past its end once finished.
TEST_F(SegmentPacks, ALargePackHoldsItsBytesAndNoBlocksPastItsEnd)
{
    std::filesystem::create_directories(m_folder + "/kivo");
    std::vector<std::pair<SegmentDigest, std::string>> forms;
    for (size_t i = 0; i < 13; ++i) {
        SegmentDigest key{};
        key[0] = uint8_t(i + 1);
        // Odd lengths, so that the padding between forms is written too.
        forms.emplace_back(key, std::string((size_t(1) << 20) + 8 * i + 3, char('a' + i)));
    }
    Helium::SegmentPackWriter writer(KString::fromUtf8(packPath()));
    for (size_t from = 0; from < forms.size(); from += 4)
        ASSERT_TRUE(writer.add({forms.begin() + long(from), forms.begin() + long(std::min(from + 4, forms.size()))}));
    ASSERT_TRUE(writer.finish());
    EXPECT_EQ(fileText(packPath()), Helium::SegmentPackWriter::encode(forms));
    struct stat status { };
    ASSERT_EQ(::stat(packPath().c_str(), &status), 0);
    // The file system's own blocks (an extent's) aside.
    EXPECT_LE(uint64_t(status.st_blocks) * 512, uint64_t(status.st_size) + (uint64_t(256) << 10));
}

// Every byte of a pack flipped in turn, truncations, another build's pack
// (its check made right) and a form of other inputs under a key: the header,
// index or footer damaged refuses the pack on opening; a form damaged
// refuses that form on reading. Either way one line, the file removed, and
// never a wrong segment; the other forms of a pack that opened still read.
TEST_F(SegmentPacks, DamagedPacksAreDroppedWithOneLine)
{
    const Project project;
    std::filesystem::create_directories(m_folder + "/kivo");
    const auto forms = formsOf({&project.label, &project.card});
    const std::string good = Helium::SegmentPackWriter::encode(forms);
    // What the pack gives for every key now, and whether it printed one
    // line and was removed when it gave less than all.
    auto read = [&](const std::string& bytes, const char* why) {
        writeText(packPath(), bytes);
        testing::internal::CaptureStdout();
        size_t loaded = 0;
        bool right = true;
        if (std::optional<Helium::SegmentPack> pack = Helium::SegmentPack::open(KString::fromUtf8(packPath()))) {
            for (const Segment* segment : {&project.label, &project.card}) {
                if (const std::optional<Segment> back = pack->load(segment->inputKey())) {
                    ++loaded;
                    right = right && back->data == segment->data && back->name == segment->name;
                }
            }
        }
        const std::string printed = testing::internal::GetCapturedStdout();
        const bool removed = ::access(packPath().c_str(), F_OK) != 0;
        const bool named = !why || printed.find(why) != std::string::npos;
        return right && loaded < 2 && lineCount(printed) == 1 && removed && named;
    };
    size_t kept = 0;
    for (size_t i = 0; i < good.size(); ++i) {
        std::string flipped = good;
        flipped[i] = char(flipped[i] ^ 0x01);
        // The padding after a form is read by no one.
        if (flipped != good && !read(flipped, nullptr))
            ++kept;
    }
    const size_t padding = (8 - forms[0].second.size() % 8) % 8 + (8 - forms[1].second.size() % 8) % 8;
    EXPECT_EQ(kept, padding) << "of " << good.size() << " flipped bytes, some were not dropped with one line";
    for (const size_t length :
        {size_t(0), size_t(47), size_t(48), size_t(79), good.size() / 2, good.size() - 32, good.size() - 1}) {
        SCOPED_TRACE(length);
        EXPECT_TRUE(read(good.substr(0, length), nullptr));
    }
    EXPECT_TRUE(read(good + std::string(8, '\0'), "damaged (index)"));
    // Another build's: its identifier changed and the footer's check made
    // right (through a pack written with that header over the same index).
    std::string foreign = good;
    foreign[8] = char(foreign[8] == 'a' ? 'b' : 'a');
    {
        const uint64_t indexOffset = word64(foreign, foreign.size() - 32);
        Helium::StoredDigest digest;
        digest.add(std::string_view(foreign).substr(0, 48));
        digest.add(std::string_view(foreign).substr(size_t(indexOffset), foreign.size() - 16 - size_t(indexOffset)));
        const SegmentDigest check = digest.finish();
        foreign.replace(foreign.size() - 16, 16, reinterpret_cast<const char*>(check.data()), 16);
    }
    EXPECT_TRUE(read(foreign, "written by another build"));
    // Card's form under Label's key: refused on reading, Card still read.
    EXPECT_TRUE(read(Helium::SegmentPackWriter::encode(
                         {{project.label.inputKey(), forms[1].second}, {project.card.inputKey(), forms[1].second}}),
        "recorded for other inputs"));

    writeText(packPath(), good);
    std::optional<Helium::SegmentPack> pack = Helium::SegmentPack::open(KString::fromUtf8(packPath()));
    ASSERT_TRUE(pack.has_value());
    ASSERT_TRUE(pack->load(project.card.inputKey()).has_value());
}

// Two processes write packs of one name over and over while this one reads:
// every pack opened is whole and gives one of the two states.
TEST_F(SegmentPacks, ReadersNeverSeeAHalfWrittenPack)
{
    Project project;
    const auto [big, other] = twoStatesOf(project.card);
    std::filesystem::create_directories(m_folder + "/kivo");
    const std::vector<pid_t> writers = startWriters({&big, &other}, [&](const Segment& segment) {
        return write(formsOf({&segment, &project.label}));
    });
    for (int i = 0; i < 200; ++i) {
        testing::internal::CaptureStdout();
        std::optional<Helium::SegmentPack> pack = Helium::SegmentPack::open(KString::fromUtf8(packPath()));
        const std::optional<Segment> read = pack ? pack->load(big.inputKey()) : std::nullopt;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        if (pack) {
            ASSERT_TRUE(read.has_value());
            EXPECT_TRUE(read->data == big.data || read->data == other.data);
        }
    }
    waitForWriters(writers);
    EXPECT_EQ(folderNames(), std::vector<std::string>{"kivo-build-test.segments"});
}

} // namespace
