#include "core/string/kstring_ref.h"
#include "vm/object/component_type.h"
#include "vm/object/context_image.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/object/frozen_pointer.h"
#include "vm/object/frozen_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint32_t> encodeWords(const std::vector<uint32_t>& words, const std::vector<ContextTypeFixup>& fixups = {})
{
    return ContextImage::encode(words.data(), words.size() * 4, fixups);
}

const void* testVtable(uint32_t index)
{
    static const char tables[2][8] = {};
    return index < 2 ? tables[index] : nullptr;
}

TEST(FrozenPointer, ResolvesBaseAndHolderRelativeWords)
{
    alignas(8) char image[64] = {};
    struct Holder {
        char* base;
        char rest[56];
    } holder{image, {}};
    EXPECT_EQ(KFrozenPointer<char>(16 | 2).resolve(&holder), image + 16);
    EXPECT_EQ(KFrozenPointer<char>(16).resolve(&holder), reinterpret_cast<char*>(&holder) + 16);
    // 2 and 3 resolve to the image base itself; readers treat them as null.
    EXPECT_EQ(KFrozenPointer<char>(2).resolve(&holder), image);
    EXPECT_EQ(KFrozenPointer<char>(3).resolve(&holder), image);
    EXPECT_TRUE(KFrozenPointer<char>(3).isNull());
    EXPECT_FALSE(KFrozenPointer<char>(4).isNull());
}

TEST(ContextImageEncoding, GoldenVectors)
{
    // A lone zero between nonzero words and a final zero stay literals; a run becomes M.
    EXPECT_EQ(encodeWords({5, 0, 7, 0, 0, 0, 9, 0}), (std::vector<uint32_t>{8, 0x00030003, 5, 0, 7, 0x00000002, 9, 0}));
    // An image of zeros only.
    EXPECT_EQ(encodeWords({0, 0, 0, 0}), (std::vector<uint32_t>{4, 0x00040000}));

    ComponentType type;
    type.index = 1;
    // A native object at word 2: its two vtable words are replaced by the type index.
    // The object ends the image, so no trailing segment follows.
    EXPECT_EQ(encodeWords({5, 6, 0xAA, 0xBB}, {ContextTypeFixup{8, 0, &type}}),
        (std::vector<uint32_t>{4, 0x80000002, 5, 6, 1}));
    // A fixup at word 0 gives an empty segment: one control word with only bit 31.
    EXPECT_EQ(encodeWords({0xAA, 0xBB, 3}, {ContextTypeFixup{0, 0, &type}}),
        (std::vector<uint32_t>{3, 0x80000000, 1, 0x00000001, 3}));
}

TEST(ContextImageEncoding, LongRunsSplit)
{
    std::vector<uint32_t> words(70000, 1);
    std::vector<uint32_t> encoded = encodeWords(words);
    ASSERT_EQ(encoded[1], 65535u);
    ASSERT_EQ(encoded[2 + 65535], 70000u - 65535u);
    std::vector<uint32_t> zeros(40000, 0);
    EXPECT_EQ(encodeWords(zeros), (std::vector<uint32_t>{40000, 32767u << 16, (40000u - 32767u) << 16}));
}

// The control words of an encoded image, its literals and type indexes
// skipped.
std::vector<uint32_t> controlWords(const std::vector<uint32_t>& encoded)
{
    std::vector<uint32_t> controls;
    for (size_t i = 1; i < encoded.size();
         i += 1 + (encoded[i] & 0xFFFF) + ((encoded[i] & ContextImage::TypeBit) ? 1 : 0))
        controls.push_back(encoded[i]);
    return controls;
}

// A run cut at its cap goes on in the next control word, and what follows
// the cut is encoded as at any other place: a lone or final zero after a
// full literal run is that run's zero count, one zero left after a full
// zero run is a literal, two are a zero run.
TEST(ContextImageEncoding, ARunCutAtItsCapGoesOnInTheNextControlWord)
{
    constexpr uint32_t L = ContextImage::MaxLiterals, Z = ContextImage::MaxZeros;
    struct Case {
        const char* what;
        size_t ones, zeros;
        std::vector<uint32_t> tail, controls;
    };
    const Case cases[] = {
        {"a lone zero after a full literal run", L, 1, {5}, {L | 1u << 16, 1}},
        {"a final zero after a full literal run", L, 1, {}, {L | 1u << 16}},
        {"two zeros after one literal past the cap", L + 1, 2, {}, {L, 1 | 2u << 16}},
        {"one zero left after a full zero run", 0, Z + 1, {7}, {Z << 16, 2}},
        {"two zeros left after a full zero run", 0, Z + 2, {7}, {Z << 16, 2u << 16, 1}},
        {"a final zero left after a full zero run", 0, Z + 1, {}, {Z << 16, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> image(c.ones, 3);
        image.insert(image.end(), c.zeros, 0);
        image.insert(image.end(), c.tail.begin(), c.tail.end());
        // Every word around the cut, asked for where it lands.
        std::vector<uint32_t> asked;
        for (size_t w = c.ones + c.zeros >= 3 ? c.ones + c.zeros - 3 : 0; w < image.size(); ++w)
            asked.push_back(uint32_t(w));
        std::vector<uint32_t> at;
        const std::vector<uint32_t> encoded = ContextImage::encode(image.data(), image.size() * 4, {}, &asked, &at);
        EXPECT_EQ(controlWords(encoded), c.controls);
        std::vector<uint32_t> decoded(image.size(), 0xFFFFFFFF);
        ASSERT_TRUE(
            ContextImage::decode(encoded.data(), encoded.size() * 4, decoded.data(), decoded.size() * 4, testVtable));
        EXPECT_EQ(decoded, image);
        for (size_t k = 0; k < asked.size(); ++k) {
            if (at[k] != ContextImage::NotPlaced) {
                EXPECT_EQ(encoded[at[k]], image[asked[k]]) << "word " << asked[k];
            }
        }
    }
}

TEST(ContextImageEncoding, DecodesWhatItEncodes)
{
    ComponentType type;
    type.index = 1;
    std::vector<uint32_t> words = {1, 0, 0, 0, 0, 0, 2, 3, 0, 0, 0, 0, 4, 0};
    std::vector<uint32_t> encoded = encodeWords(words, {ContextTypeFixup{8, 0, &type}});
    std::vector<uint32_t> out(words.size(), 0xFFFFFFFF);
    ASSERT_TRUE(ContextImage::decode(encoded.data(), encoded.size() * 4, out.data(), out.size() * 4, testVtable));
    std::vector<uint32_t> expected = words;
    const void* vtable = testVtable(1);
    std::memcpy(&expected[2], &vtable, 8);
    EXPECT_EQ(out, expected);

    // Last control word L = 0, M = 0 with bit 31: writes only the vtable pointer.
    std::vector<uint32_t> onlyVtable = {2, 0x80000000, 0};
    std::vector<uint32_t> two(2, 0xFFFFFFFF);
    ASSERT_TRUE(ContextImage::decode(onlyVtable.data(), 12, two.data(), 8, testVtable));
    const void* v0 = testVtable(0);
    EXPECT_EQ(std::memcmp(two.data(), &v0, 8), 0);
}

// One word of a good image changed: the stored type index past the
// registry's types is refused, by name, before anything is written from it.
TEST(ContextImageEncoding, AChangedTypeIndexIsRefused)
{
    ComponentType type;
    type.index = 1;
    const std::vector<uint32_t> words = {1, 0, 0, 0, 5, 6};
    std::vector<uint32_t> encoded = encodeWords(words, {ContextTypeFixup{8, 0, &type}});
    std::vector<uint32_t> out(words.size(), 0);
    ASSERT_TRUE(ContextImage::decode(encoded.data(), encoded.size() * 4, out.data(), out.size() * 4, testVtable));
    size_t at = 0;
    for (size_t i = 1; i + 1 < encoded.size() && !at; ++i) {
        if ((encoded[i] & ContextImage::TypeBit) && encoded[i + 1 + (encoded[i] & 0xFFFF)] == 1)
            at = i + 1 + (encoded[i] & 0xFFFF);
    }
    ASSERT_NE(at, 0u);
    encoded[at] = 2;
    const KResult<void> decoded =
        ContextImage::decode(encoded.data(), encoded.size() * 4, out.data(), out.size() * 4, testVtable);
    ASSERT_FALSE(decoded.ok());
    EXPECT_NE(decoded.error().message().toStdString().find("Invalid component type index"), std::string::npos);
}

TEST(ContextImageEncoding, RefusesBadInput)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> encoded;
        size_t outWords;
    };
    const Case cases[] = {
        {"empty input", {}, 0},
        {"size does not match the block", {4, 0x00040000}, 3},
        {"literals past 4N", {2, 3, 1, 2, 3}, 2},
        {"zeros past 4N", {2, 0x00030000}, 2},
        {"vtable past 4N", {1, 0x80000000, 0}, 1},
        {"ends inside a literal run", {4, 4, 1, 2}, 4},
        {"ends before the type index", {2, 0x80000000}, 2},
        {"type index at or above the count", {2, 0x80000000, 2}, 2},
        {"block left short", {4, 0x00020000}, 4},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> out(c.outWords + 4, 0x5A5A5A5A);
        // The refusal is the result's error, with the line its caller logs;
        // the decoder itself prints nothing.
        testing::internal::CaptureStdout();
        const KResult<void> decoded =
            ContextImage::decode(c.encoded.data(), c.encoded.size() * 4, out.data(), c.outWords * 4, testVtable);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.what;
        ASSERT_FALSE(decoded.ok()) << c.what;
        EXPECT_EQ(decoded.error().code(), KErrorCode::Corrupt) << c.what;
        EXPECT_TRUE(
            decoded.error().message().startsWith(KString("Kivo VM: refused compiled data: encoded context image")))
            << c.what;
        // Nothing beyond the block was touched.
        for (size_t i = c.outWords; i < out.size(); ++i)
            EXPECT_EQ(out[i], 0x5A5A5A5Au) << c.what;
    }
}

TEST(FrozenImageWriter, AllocationRoundsAndGrows)
{
    // The first buffer holds the header and no more.
    FrozenImageWriter writer;
    EXPECT_EQ(writer.size(), 104u);
    EXPECT_EQ(writer.capacity(), 104u);
    // Allocating 0 bytes returns the current end; at the capacity, the
    // buffer grows by 1024.
    char* end = writer.allocate(0);
    EXPECT_EQ(end, writer.dataPointer() + 104);
    EXPECT_EQ(writer.size(), 104u);
    EXPECT_EQ(writer.capacity(), 104u + 1024u);
    // 1030 bytes reserve 1032; the buffer grows by 1032.
    char* big = writer.allocate(1030);
    EXPECT_EQ(big - writer.dataPointer(), 104);
    EXPECT_EQ(writer.size(), 104u + 1032u);
    EXPECT_EQ(writer.capacity(), 1128u + 1032u);
    // A small allocation that reaches the capacity grows by 1024.
    writer.allocate(2160 - 1136);
    EXPECT_EQ(writer.capacity(), 2160u + 1024u);
}

// A project's main image reaches megabytes a kilobyte at a time: past its
// first quarter megabyte it grows by half, not by the kilobyte (each growth
// of a large buffer moves it), with every written byte kept.
TEST(FrozenImageWriter, ALargeImageGrowsByHalfOfWhatItHolds)
{
    FrozenImageWriter writer;
    size_t growths = 0;
    size_t capacity = writer.capacity();
    auto count = [&] {
        if (writer.capacity() != capacity) {
            // Past the first quarter megabyte, by half (or what was asked).
            if (capacity >= (size_t(256) << 10)) {
                EXPECT_GE(writer.capacity(), capacity + capacity / 2);
            }
            capacity = writer.capacity();
            ++growths;
        }
    };
    constexpr int Kilobytes = 8192;
    for (int i = 0; i < Kilobytes; ++i) {
        char* at = i % 2 ? writer.allocate(1024) : nullptr;
        if (!at) {
            const std::string bytes(1024, char(i));
            writer.appendRaw(bytes.data(), bytes.size());
        } else {
            std::memset(at, char(i), 1024);
        }
        count();
    }
    // About 256 kilobyte steps below the quarter megabyte, then a few.
    EXPECT_LT(growths, 280u);
    ASSERT_EQ(writer.size(), 104u + size_t(Kilobytes) * 1024);
    for (int i = 0; i < Kilobytes; i += 97)
        EXPECT_EQ(writer.dataPointer()[104 + size_t(i) * 1024 + 1023], char(i)) << i;
}

TEST(FrozenImageWriter, InternsStringsOnce)
{
    FrozenImageWriter writer;
    const uint64_t a = writer.internString(KString("Item.TransformOrigin"));
    const size_t sizeAfter = writer.size();
    EXPECT_EQ(writer.internString(KString("Item.TransformOrigin")), a);
    EXPECT_EQ(writer.size(), sizeAfter);
    EXPECT_NE(writer.internString(KString("Other")), a);
    const KString* frozen = FrozenString::read(writer.dataPointer(), writer.size(), a);
    ASSERT_NE(frozen, nullptr);
    EXPECT_EQ(*frozen, KString("Item.TransformOrigin"));
    // The handle is borrowed, its data word all ones, the units follow it.
    uint64_t dataWord;
    std::memcpy(&dataWord, writer.dataPointer() + a + 16, 8);
    EXPECT_EQ(dataWord, ~uint64_t(0));
    EXPECT_EQ(std::memcmp(writer.dataPointer() + a + 24, "Item.TransformOrigin", 20), 0);

    // Shared within one compound's pieces, never across: the text interned
    // last gets a copy of its own in another compound's piece, and the
    // first compound's pieces find their own copy again.
    EXPECT_EQ(writer.internString(KString("Item.TransformOrigin")), a);
    writer.beginPiece(8, 1);
    const uint64_t other = writer.internString(KString("Item.TransformOrigin"));
    EXPECT_NE(other, a);
    EXPECT_EQ(writer.internString(KString("Item.TransformOrigin")), other);
    writer.beginPiece(9, 0);
    EXPECT_EQ(writer.internString(KString("Item.TransformOrigin")), a);

    // One text's own units interned again (a unit's path, for each of its
    // functions) answer the last copy only in the same compound's pieces,
    // and a shorter text over the same units is a text of its own.
    const KString path = KString::fromLatin1("/project/Components/LongButtonName.kivo");
    const KString prefix = KString::fromRawData(KStringRef(&path, 0, 8));
    ASSERT_EQ(prefix.constData(), path.constData());
    auto textAt = [&](uint64_t at) {
        const KString* text = FrozenString::read(writer.dataPointer(), writer.size(), at);
        return text ? *text : KString();
    };
    writer.beginPiece(10, 2);
    const uint64_t own = writer.internString(path);
    EXPECT_EQ(writer.internString(KString(path)), own);
    const uint64_t prefixCopy = writer.internString(prefix);
    EXPECT_NE(prefixCopy, own);
    EXPECT_EQ(textAt(prefixCopy), KString("/project"));
    writer.beginPiece(11, 2);
    EXPECT_EQ(writer.internString(path), own);
    writer.beginPiece(12, 3);
    const uint64_t third = writer.internString(path);
    EXPECT_NE(third, own);
    EXPECT_EQ(textAt(third), path);
}

// A stored handle is taken only in the form the writer gives it: any other
// buffer, marks or data word, or a handle without the borrowed bit, is refused.
TEST(FrozenString, ReadRefusesAHandleInAnyOtherForm)
{
    struct Case {
        const char* what;
        size_t at;
        uint8_t byte;
    };
    const Case cases[] = {
        {"buffer word", 0, 1},
        {"borrowed bit cleared", 8, 0x10},
        {"marks word", 12, 1},
        {"marks word, high byte", 15, 0x80},
        {"data word", 16, 0},
    };
    for (const Case& c : cases) {
        alignas(8) char image[FrozenString::HandleSize + 8] = {};
        FrozenString::write(image, KString("text"));
        ASSERT_NE(FrozenString::read(image, sizeof(image), 0), nullptr) << c.what;
        image[c.at] = char(c.byte);
        testing::internal::CaptureStdout();
        EXPECT_EQ(FrozenString::read(image, sizeof(image), 0), nullptr) << c.what;
        testing::internal::GetCapturedStdout();
    }
}

TEST(FrozenImageWriter, TypeHooksTable)
{
    FrozenImageWriter empty;
    empty.writeTypeHooks();
    EXPECT_EQ(empty.readWord(FrozenImageWriter::TypeHooksOffset), 0u);

    FrozenImageWriter writer;
    writer.addTypeHook(7, KString("hook text"));
    writer.writeTypeHooks();
    const uint64_t table = writer.readWord(FrozenImageWriter::TypeHooksOffset);
    ASSERT_GE(table, 4u);
    const KString* bytes = FrozenString::read(writer.dataPointer(), writer.size(), table);
    ASSERT_NE(bytes, nullptr);
    ASSERT_EQ(bytes->length(), 24);
    uint64_t words[3];
    std::memcpy(words, bytes->constData(), 24);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[1], 7u);
    const KString* text = FrozenString::read(writer.dataPointer(), writer.size(), words[2] & ~uint64_t(3));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*text, KString("hook text"));
}

TEST(ContextImageWriter, HeaderWhileBuilding)
{
    FrozenImageWriter module;
    ContextImageWriter context(&module);
    EXPECT_EQ(context.size(), 136u);
    uint64_t parent, deferred;
    std::memcpy(&parent, context.data() + 80, 8);
    std::memcpy(&deferred, context.data() + 96, 8);
    EXPECT_EQ(parent, ~uint64_t(0));
    EXPECT_EQ(deferred, reinterpret_cast<uint64_t>(&context));
    auto bases = context.basePointers();
    uint64_t imageBase;
    std::memcpy(&imageBase, context.data(), 8);
    EXPECT_EQ(imageBase, reinterpret_cast<uint64_t>(bases.first));
    EXPECT_EQ(context.objectAreaSize(), 0u);
    EXPECT_EQ(ContextImageWriter::alignUp(13), 16u);
}

TEST(ContextImageWriter, FinishSortsMemberRecordsStably)
{
    FrozenImageWriter module;
    ContextImageWriter context(&module);
    context.allocate(64);
    context.addBinding(0x400);
    context.addConstruction(0x100);
    context.addCompleteInitialize(0x300);
    context.addInitialize(0x200);
    context.addCompleteInitialize(0x308);
    context.addCompleteInitialize(0x300); // a word already recorded: ignored
    context.addPropertyBinding(0x400); // kinds 4 and 6 of one word are both kept
    context.addMemberRecord(20, 0x500); // a kind past the usual ones goes last
    uint32_t appended = 0;
    const size_t before = module.size();
    CompiledContextRecord record = context.finish(false, &appended);
    EXPECT_EQ(record.flags, CompiledContextRecord::Raw);
    EXPECT_EQ(record.size, 200u);
    EXPECT_EQ(appended, 200u);
    EXPECT_EQ(record.imageOffset, before);
    ASSERT_NE(record.memberListOffset, 0u);
    EXPECT_EQ(record.memberListOffset & 3, 0u);
    const char* list = module.dataPointer() + record.memberListOffset;
    const std::pair<uint64_t, uint32_t> expected[] = {
        {0x100, 1}, {0x200, 2}, {0x300, 3}, {0x308, 3}, {0x400, 4}, {0x400, 6}, {0x500, 20}, {0, 0}};
    for (size_t i = 0; i < std::size(expected); ++i) {
        uint64_t word;
        uint32_t kind;
        std::memcpy(&word, list + i * 16, 8);
        std::memcpy(&kind, list + i * 16 + 8, 4);
        EXPECT_EQ(word, expected[i].first) << i;
        if (expected[i].first) {
            EXPECT_EQ(kind, expected[i].second) << i;
        }
    }
    // The raw image went in byte for byte, the header's deferred link cleared.
    uint64_t deferred;
    std::memcpy(&deferred, module.dataPointer() + before + 96, 8);
    EXPECT_EQ(deferred, 0u);
}

TEST(ContextImageWriter, EncodedFinishKeepsAlignment)
{
    FrozenImageWriter module;
    ContextImageWriter context(&module);
    CompiledContextRecord record = context.finish(true);
    EXPECT_EQ(record.flags, 0u);
    EXPECT_EQ(record.memberListOffset, 0u);
    EXPECT_EQ(record.size % 8, 0u);
    EXPECT_EQ(module.size() % 8, 0u);
    const char* encoded = module.dataPointer() + record.imageOffset;
    EXPECT_EQ(ContextImage::decodedWords(encoded, record.size), 34);
    std::vector<char> out(136);
    EXPECT_TRUE(ContextImage::decode(encoded, record.size, out.data(), out.size(), testVtable));
    uint64_t parent;
    std::memcpy(&parent, out.data() + 80, 8);
    EXPECT_EQ(parent, ~uint64_t(0));
}

TEST(ContextImageWriter, Merge)
{
    FrozenImageWriter module;
    ContextImageWriter outer(&module);
    ContextImageWriter inner(&module);
    outer.allocate(16);
    EXPECT_EQ(outer.merge(&outer), 0u);
    // A writer without type fixups changes nothing.
    inner.allocate(32);
    inner.addBinding(136);
    EXPECT_EQ(outer.merge(&inner), 0u);
    EXPECT_EQ(outer.size(), 152u);
    EXPECT_TRUE(outer.memberRecords().empty());

    ComponentType type;
    char* object = inner.allocate(32);
    const int64_t backToHeader = -168 | 1;
    std::memcpy(object + 8, &backToHeader, 8);
    inner.addTypeFixup(168, &type);
    inner.addCompleteInitialize(168);
    EXPECT_EQ(outer.merge(&inner), 16u + 168u);
    ASSERT_EQ(outer.typeFixups().size(), 1u);
    EXPECT_EQ(outer.typeFixups()[0].offset, 184u);
    int64_t contextOffset;
    std::memcpy(&contextOffset, outer.data() + 184 + 8, 8);
    EXPECT_EQ(contextOffset, -184 | 1);
    ASSERT_EQ(outer.memberRecords().size(), 2u);
    EXPECT_EQ(outer.memberRecords()[0].word, 136u + 16u);
    // The merged completion set refuses a second kind-3 record for the shifted word.
    outer.addCompleteInitialize(184);
    EXPECT_EQ(outer.memberRecords().size(), 2u);
}

// The main file's instance image takes an inline copy of every compound of
// the project, megabytes merged a compound at a time: it grows as the
// module's image does, by half past the first quarter megabyte, with every
// merged object kept and pointing back at this header.
TEST(ContextImageWriter, AMainImageOfManyMergesGrowsByHalfOfWhatItHolds)
{
    FrozenImageWriter module;
    ContextImageWriter outer(&module);
    ComponentType type;
    size_t growths = 0;
    size_t capacity = outer.capacity();
    constexpr int Merges = 4000;
    constexpr size_t Body = 2048;
    std::vector<uint32_t> placed;
    for (int i = 0; i < Merges; ++i) {
        ContextImageWriter inner(&module);
        char* object = inner.allocate(Body);
        std::memset(object + 16, char(i), Body - 16);
        inner.addTypeFixup(uint32_t(ContextImageWriter::HeaderSize), &type);
        placed.push_back(outer.merge(&inner));
        if (outer.capacity() != capacity) {
            if (capacity >= (size_t(256) << 10)) {
                EXPECT_GE(outer.capacity(), capacity + capacity / 2);
            }
            capacity = outer.capacity();
            ++growths;
        }
    }
    // About 128 steps of 2 KB below the quarter megabyte, then a few.
    EXPECT_LT(growths, 150u);
    ASSERT_EQ(outer.size(), ContextImageWriter::HeaderSize + size_t(Merges) * Body);
    ASSERT_EQ(outer.typeFixups().size(), size_t(Merges));
    for (int i = 0; i < Merges; i += 97) {
        const char* object = outer.data() + placed[size_t(i)];
        EXPECT_EQ(object[Body - 1], char(i)) << i;
        int64_t contextOffset;
        std::memcpy(&contextOffset, object + 8, 8);
        EXPECT_EQ(contextOffset & ~int64_t(3), -int64_t(placed[size_t(i)])) << i;
    }
}

TEST(ContextImageEncoding, PlacesAskedWordsAtTheirLiterals)
{
    ComponentType type;
    type.index = 1;
    // Words: 5, 0 0 0 (a zero run), 7, an object (vtable 2 words), 9.
    const std::vector<uint32_t> image{5, 0, 0, 0, 7, 0xAA, 0xBB, 9};
    const std::vector<uint32_t> asked{0, 1, 4, 4, 5, 7};
    std::vector<uint32_t> at;
    const std::vector<uint32_t> out =
        ContextImage::encode(image.data(), image.size() * 4, {ContextTypeFixup{20, 0, &type}}, &asked, &at);
    ASSERT_EQ(at.size(), asked.size());
    for (size_t i = 0; i < asked.size(); ++i) {
        if (at[i] == ContextImage::NotPlaced)
            continue;
        ASSERT_LT(at[i], out.size());
        EXPECT_EQ(out[at[i]], image[asked[i]]) << "word " << asked[i];
    }
    // A zero in a run and a type slot have no literal.
    EXPECT_EQ(at[1], ContextImage::NotPlaced);
    EXPECT_EQ(at[4], ContextImage::NotPlaced);
    EXPECT_NE(at[0], ContextImage::NotPlaced);
    EXPECT_EQ(at[2], at[3]);
}

// Module offsets noted in an image, carried through a merge into another,
// are noted in the module where the finished image (raw or encoded) holds
// them; a noted word that is zero at the end names nothing.
// finish(true) in one step, encoded first and appended after the module
// grew (as the main file's image is, on a thread of its own), or raw.
enum class Finish {
    Encoded,
    EncodedApart,
    Raw
};

const char* finishName(Finish how)
{
    return how == Finish::Encoded ? "encoded" : how == Finish::EncodedApart ? "encoded apart" : "raw";
}

CompiledContextRecord finishAs(Finish how, ContextImageWriter& image, FrozenImageWriter& module)
{
    if (how != Finish::EncodedApart)
        return image.finish(how == Finish::Encoded);
    ContextImageWriter::Encoded encoded = image.encode();
    module.allocate(40);
    return image.finishEncoded(std::move(encoded));
}

TEST(ContextImageWriter, NotedModuleOffsetsFollowMergeAndEncoding)
{
    for (const Finish how : {Finish::Encoded, Finish::EncodedApart, Finish::Raw}) {
        SCOPED_TRACE(finishName(how));
        const bool encode = how != Finish::Raw;
        FrozenImageWriter module;
        module.allocate(0x1230); // the offsets below name module data
        ContextImageWriter outer(&module);
        ContextImageWriter inner(&module);
        ComponentType type;
        outer.allocate(24);
        char* object = inner.allocate(64);
        inner.addTypeFixup(136, &type);
        const uint64_t full = 0x1000 | 2, packed = 0x50003ull << 32 | 0x1200;
        std::memcpy(object + 24, &full, 8);
        std::memcpy(object + 48, &packed, 8);
        inner.noteModuleOffset(136 + 24);
        inner.noteModuleOffset32(136 + 48);
        inner.noteModuleOffset(136 + 40); // stays zero
        outer.noteModuleOffset(136 + 8); // stays zero
        ASSERT_EQ(outer.merge(&inner), 24u + 136u);
        const size_t before = module.offsetWords().size();
        const CompiledContextRecord record = finishAs(how, outer, module);
        std::vector<uint64_t> values;
        for (size_t i = before; i < module.offsetWords().size(); ++i) {
            const uint64_t entry = module.offsetWords()[i];
            const size_t at = size_t(entry >> 1);
            ASSERT_GE(at, record.imageOffset);
            ASSERT_LE(at + ((entry & 1) ? 4 : 8), record.imageOffset + record.size);
            uint64_t value = 0;
            std::memcpy(&value, module.dataPointer() + at, (entry & 1) ? 4 : 8);
            values.push_back(value);
        }
        // Encoded, both are 32-bit literals; raw, the full word is 64-bit.
        EXPECT_EQ(values, (std::vector<uint64_t>{full, 0x1200}));
        if (encode) {
            for (size_t i = before; i < module.offsetWords().size(); ++i)
                EXPECT_TRUE(module.offsetWords()[i] & 1);
        } else {
            EXPECT_FALSE(module.offsetWords()[before] & 1);
            EXPECT_TRUE(module.offsetWords()[before + 1] & 1);
        }
    }
}

// Cells' locations noted in an image, carried through a merge into another,
// are noted in the module where the finished image (raw or encoded) holds
// their state words, with the index meant: the last note of a word stands
// (0: none), and a word whose location was written over since its note is
// counted as unrelocated instead.
TEST(ContextImageWriter, CellLocationsFollowMergeAndEncodingAndTheLastNoteStands)
{
    for (const Finish how : {Finish::Encoded, Finish::EncodedApart, Finish::Raw}) {
        SCOPED_TRACE(finishName(how));
        FrozenImageWriter module;
        ContextImageWriter outer(&module);
        ContextImageWriter inner(&module);
        ComponentType type;
        outer.allocate(24);
        inner.allocate(64);
        inner.addTypeFixup(136, &type);
        const uint32_t assigned = 0x800000;
        auto state = [&](ContextImageWriter& image, size_t at, uint32_t location) {
            const uint32_t word = assigned | location;
            std::memcpy(image.data() + at, &word, 4);
        };
        state(inner, 136 + 16, 5);
        inner.noteCellLocation(136 + 16, 5); // written over by the importer below
        state(inner, 136 + 20, 0);
        inner.noteCellLocation(136 + 20, 70000); // past the cell's 16 bits
        state(inner, 136 + 28, 0);
        inner.noteCellLocation(136 + 28, 7);
        inner.noteCellLocation(136 + 28, 0); // reset without a location
        state(inner, 136 + 36, 3);
        inner.noteCellLocation(136 + 36, 9); // holds another one now
        ASSERT_EQ(outer.merge(&inner), 24u + 136u);
        state(outer, 24 + 136 + 16, 11);
        outer.noteCellLocation(24 + 136 + 16, 11);
        const CompiledContextRecord record = finishAs(how, outer, module);
        std::vector<std::pair<uint32_t, uint32_t>> noted; // (word, index)
        for (const auto& [at, index] : module.cellLocationWords()) {
            ASSERT_GE(at, record.imageOffset);
            ASSERT_LE(at + 4, record.imageOffset + record.size);
            uint32_t word = 0;
            std::memcpy(&word, module.dataPointer() + at, 4);
            noted.emplace_back(word, index);
        }
        EXPECT_EQ(noted, (std::vector<std::pair<uint32_t, uint32_t>>{{assigned | 11, 11}, {assigned, 70000}}));
        EXPECT_EQ(module.unrelocatedLocations(), 1u);
    }
}

} // namespace
