#include "runtime/animation/character_data.h"
#include "support/character_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

uint32_t wordAt(const std::string& bytes, size_t at)
{
    uint32_t w;
    std::memcpy(&w, bytes.data() + at, 4);
    return w;
}

void setWordAt(std::string& bytes, size_t at, uint32_t w)
{
    std::memcpy(bytes.data() + at, &w, 4);
}

// Byte positions in the written figure (version word first, then the header).
constexpr size_t Header = 4;
constexpr size_t Bones = Header + 24;
size_t boneWord(uint32_t bone, uint32_t word)
{
    return Bones + bone * 56 + word * 4;
}
constexpr size_t Images = Bones + 3 * 56;

} // namespace

TEST(CharacterData, ReadsTheWrittenFigure)
{
    const std::string bytes = KivoTest::writeCharacterEntry(KivoTest::threeBoneCharacter());
    CharacterData data;
    ASSERT_TRUE(data.load(bytes.data(), bytes.size())) << data.failure();
    EXPECT_EQ(data.boneCount(), 3u);
    EXPECT_EQ(data.imageCount(), 2u);
    EXPECT_EQ(data.imageName(1), "arm.png");
    EXPECT_EQ(data.imageName(2), "");
    EXPECT_EQ(data.animationIndex("nod"), 1);
    EXPECT_EQ(data.animationIndex("run"), -1);
    EXPECT_EQ(data.animationLength(0), 1000u);
    EXPECT_EQ(data.animationLength(5), 0u);
    EXPECT_EQ(data.configurationBit("armed"), 2u);
    EXPECT_EQ(data.configurationBit("plain"), 1u);
    EXPECT_EQ(data.configurationBit("hat"), 0u);
    EXPECT_FLOAT_EQ(data.bone(0).x, 100);
    EXPECT_EQ(data.bone(1).image, 1);
    EXPECT_EQ(data.bone(0).children, 2u);
}

// Each value key gives the stretch that ends at its value (a first key of
// length 0 sets the start); past the last key the last value stays. Image
// keys hold from their absolute time on.
TEST(CharacterData, ChannelSamples)
{
    const std::string bytes = KivoTest::writeCharacterEntry(KivoTest::threeBoneCharacter());
    CharacterData data;
    ASSERT_TRUE(data.load(bytes.data(), bytes.size()));
    struct Case {
        float p;
        float rotation;
        float dx;
        int32_t image;
    };
    const Case cases[] = {
        {0, 10, 0, 0},
        {250, 20, 25, 0},
        {500, 30, 50, 0},
        {599, 26.04f, 59.9f, 0},
        {600, 26, 60, 1},
        {750, 20, 75, 1},
        {1000, 10, 100, 1},
        {5000, 10, 100, 1},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(data.valueAt(0, 1, CharacterData::Rotation, c.p), c.rotation) << c.p;
        EXPECT_FLOAT_EQ(data.valueAt(0, 0, CharacterData::TranslationX, c.p), c.dx) << c.p;
        EXPECT_EQ(data.imageAt(0, 0, c.p), c.image) << c.p;
    }
    EXPECT_EQ(data.valueAt(0, 2, CharacterData::Rotation, 100), 0); // no channel
    EXPECT_EQ(data.valueAt(1, 0, CharacterData::Rotation, 100), 0);
    EXPECT_EQ(data.imageAt(1, 0, 100), 0);
    EXPECT_EQ(data.valueAt(-1, 0, CharacterData::Rotation, 100), 0);
    EXPECT_EQ(data.valueAt(0, 9, CharacterData::Rotation, 100), 0);
}

// A failed check keeps no data: counts that overrun the entry, names outside
// it or without their NUL, a broken tree, out-of-range images and channel
// records outside the entry.
TEST(CharacterData, RefusesBrokenData)
{
    const std::string good = KivoTest::writeCharacterEntry(KivoTest::threeBoneCharacter());
    const uint32_t end = uint32_t(good.size() - Header);
    struct Case {
        const char* what;
        std::function<void(std::string&)> breakIt;
    };
    const Case cases[] = {
        {"header cut", [](std::string& b) { b.resize(20); }},
        {"bone count", [](std::string& b) { setWordAt(b, Header, 0x7FFFFFFF); }},
        {"image count", [](std::string& b) { setWordAt(b, Header + 4, 0xFFFFFFFF); }},
        {"animation count", [](std::string& b) { setWordAt(b, Header + 12, 100000); }},
        {"image name offset", [end](std::string& b) { setWordAt(b, Images, end); }},
        {"name without NUL", [](std::string& b) { b.pop_back(); }},
        {"tag offset", [end](std::string& b) { setWordAt(b, Images + 8 + 16, end + 100); }},
        {"too many children", [](std::string& b) { setWordAt(b, boneWord(0, 13), 3); }},
        {"too few children", [](std::string& b) { setWordAt(b, boneWord(0, 13), 1); }},
        {"a leaf with children", [](std::string& b) { setWordAt(b, boneWord(2, 13), 1); }},
        {"bone image past the last", [](std::string& b) { setWordAt(b, boneWord(1, 4), 2); }},
        {"bone image below -1", [](std::string& b) { setWordAt(b, boneWord(1, 4), uint32_t(-2)); }},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        c.breakIt(bytes);
        CharacterData data;
        EXPECT_FALSE(data.load(bytes.data(), bytes.size())) << c.what;
        EXPECT_FALSE(data.isValid()) << c.what;
        EXPECT_EQ(data.boneCount(), 0u) << c.what;
        EXPECT_EQ(data.animationIndex("wave"), -1) << c.what;
    }

    // Channel records: outside the entry, keys running past its end, and an
    // image key whose offset leaves the image range.
    KivoTest::CharacterSpec spec = KivoTest::threeBoneCharacter();
    spec.channels.at(3).images.push_back({800, 1}); // bone 0 (image 0) + 1 = 1: fine
    const std::string keyed = KivoTest::writeCharacterEntry(spec);
    CharacterData data;
    ASSERT_TRUE(data.load(keyed.data(), keyed.size())) << data.failure();
    spec.channels.at(3).images.push_back({900, 2}); // 0 + 2: past the last image
    std::string bytes = KivoTest::writeCharacterEntry(spec);
    EXPECT_FALSE(data.load(bytes.data(), bytes.size()));
    spec = KivoTest::threeBoneCharacter();
    bytes = KivoTest::writeCharacterEntry(spec);
    const size_t table = Images + 4 * 2 + 8 * 2 + 4 * 2 + 8 * 1;
    const uint32_t record = wordAt(bytes, table + 1 * 4); // animation 0, bone 0, channel 1
    ASSERT_NE(record, 0u);
    std::string outside = bytes;
    setWordAt(outside, table + 4, end - 4);
    EXPECT_FALSE(data.load(outside.data(), outside.size()));
    std::string longKeys = bytes;
    setWordAt(longKeys, Header + record, 0x40000000);
    EXPECT_FALSE(data.load(longKeys.data(), longKeys.size()));

    // Every cut of the entry is read or refused without reading past it.
    for (size_t size = 0; size < good.size(); ++size) {
        const std::string cut = good.substr(0, size);
        (void)data.load(cut.data(), cut.size());
    }
}

// The tree is walked without recursion: a chain as deep as the file makes it
// is read.
TEST(CharacterData, DeepChainsLoad)
{
    KivoTest::CharacterSpec spec;
    CharacterData::Bone link;
    link.children = 1;
    spec.bones.assign(200000, link);
    spec.bones.back().children = 0;
    const std::string bytes = KivoTest::writeCharacterEntry(spec);
    CharacterData data;
    EXPECT_TRUE(data.load(bytes.data(), bytes.size())) << data.failure();
    EXPECT_EQ(data.boneCount(), 200000u);
}
