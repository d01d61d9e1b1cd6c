/*
 * Checks how files become records of a pack: which are taken, under which mode and order, how
 * images turn into texture parts with layouts, how their side files are read and written, and what
 * is left out with a problem line. Whole packs go through checked() to a separate peer, whose
 * output lines are split into fields; single image records are inspected part by part and then
 * decoded by the run time's TextureDecoder. Tests that need files write them to a scratch folder
 * and reach them through the shared IDE drive. The allocation counter is global, so the test that
 * installs it also removes it.
 */
#include "core/image/kimage.h"
#include "ide/project/drives/ide_drive.h"
#include "ide/project/packaging/deployment.h"
#include "ide/shell/process_environment.h"
#include "runtime/textures/texture_decoder.h"
#include "support/ide_test_support.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using IdeTest::k;
using IdeTest::s;

namespace {

// Makes a real encoded PNG of one colour, opaque unless the caller passes another fill.
std::string png(int w, int h, uint32_t fill = 0xff3366ccu)
{
    KImage image(w, h, KImage::Format_ARGB32);
    image.fill(fill);
    return s(image.encode(KImage::FileFormat_PNG));
}

// Field 0 of a peer line is the record's name. The order is kept, so comparing the result also
// checks the order in the pack.
std::vector<std::string> names(const std::vector<std::string>& records)
{
    std::vector<std::string> out;
    for (const std::string& line : records)
        out.push_back(IdeTest::field(line, 0));
    return out;
}

// The peer's lines of a pack made here.
std::vector<std::string> checked(const KString& pack, const std::string& file, int* status = nullptr)
{
    IdeTest::writeFile(file, s(pack));
    return IdeTest::peerRecords(file, status);
}

class Deployment : public ::testing::Test {
protected:
    void SetUp() override
    {
        IdeTest::useFixtureSourceRoot();
        drive = KivoIDEDrive::shared();
    }
    FS::Path path(const std::string& text) const { return FS::Path(drive, k(text)); }
    KivoIDEDrive* drive = nullptr;
};

// Global because the allocator is a plain function and has no object to count in.
std::atomic<int> g_allocations{0};
void* countingAllocator(size_t count, size_t size)
{
    ++g_allocations;
    // Forwards to calloc, so images made while the counter is installed still get zeroed memory.
    return std::calloc(count, size);
}

} // namespace

TEST_F(Deployment, AProjectPacksItsDeployableFilesInSortedOrder)
{
    const std::string p = IdeTest::scratch("deploy_project");
    IdeTest::writeFile(p + "/App.kivo", "Item { }");
    IdeTest::writeFile(p + "/data.json", "{\"a\": 1}");
    IdeTest::writeFile(p + "/model.json5", "{a: 1}");
    IdeTest::writeFile(p + "/logo.png", png(4, 4));
    // The upper-case suffix is not a deployable kind, so this file is in neither list below, just
    // like notes.txt.
    IdeTest::writeFile(p + "/Logo.PNG", png(4, 4));
    IdeTest::writeFile(p + "/notes.txt", "notes");
    IdeTest::writeFile(p + "/project.kivometa", "{}");
    IdeTest::writeFile(p + "/logo.png.kivometa", s(ImageMeta().serialized()));
    IdeTest::writeFile(p + "/Strings.strings", "\"a\" = \"b\";");
    IdeTest::writeFile(p + "/fonts/a.ttf", "font bytes");
    IdeTest::writeFile(p + "/fonts/a.ttf.kivometa", "font meta");
    IdeTest::writeFile(p + "/sub/project.kivometa", "{}");
    IdeTest::writeFile(p + "/sub/helpdata.data", "help");

    int status = 0;
    // The pack is written beside the folder, not into it, so the following calls do not find it
    // among the project's files.
    const auto plain = checked(Packaging::deploymentFileFromPath(path(p), 0, {}), p + "/../plain.kfs", &status);
    ASSERT_EQ(status, 0) << plain.front();
    EXPECT_EQ(names(plain),
        (std::vector<std::string>{
            "App.kivo", "data.json", "fonts/a.ttf", "logo.png", "model.json5", "project.kivometa"}));
    // Field 1 is the pack mode: 1 for the .kivo text, 3 for JSON, 0 for JSON5, which goes in as it
    // is.
    EXPECT_EQ(IdeTest::field(plain[0], 1), "1");
    EXPECT_EQ(IdeTest::field(plain[1], 1), "3");
    EXPECT_EQ(IdeTest::field(plain[4], 1), "0");
    // The side file's text "font meta" is 9 bytes long, hence 6=9. Without KeepRawFiles it travels
    // inside the font's record and has none of its own.
    EXPECT_NE(IdeTest::field(plain[2], 2).find(" 6=9:"), std::string::npos) << "the font's side file is part 6";

    const auto raw = checked(Packaging::deploymentFileFromPath(path(p),
                                 Packaging::KeepRawFiles | Packaging::KeepImageBytes | Packaging::AltSourceMode, {}),
        p + "/../raw.kfs", &status);
    ASSERT_EQ(status, 0);
    // Keeping raw files adds the strings file, the side files and the nested project file as
    // records. Capitals sort before small letters, so Strings.strings precedes data.json.
    EXPECT_EQ(names(raw),
        (std::vector<std::string>{"App.kivo", "Strings.strings", "data.json", "fonts/a.ttf", "fonts/a.ttf.kivometa",
            "logo.png", "logo.png.kivometa", "model.json5", "project.kivometa", "sub/project.kivometa"}));
    EXPECT_EQ(IdeTest::field(raw[0], 1), "2");
    // The PNG kept its bytes: part 3 refers to part 0 instead of a copy.
    EXPECT_NE(IdeTest::field(raw[5], 2).find("3->0"), std::string::npos) << raw[5];

    const auto help = checked(Packaging::deploymentFileFromPath(path(p), Packaging::HelpData, {}), p + "/../help.kfs");
    // Help data is packed only when asked for. It comes last because "sub/" sorts after
    // "project.kivometa".
    EXPECT_EQ(names(help).back(), "sub/helpdata.data");

    // A top-level entry that is missing is reported; the rest is packed.
    Packaging::Problems problems;
    // The first entry has an empty name and is packed under its file name.
    const KString pack = Packaging::deploymentFileFromPath(
        {{KString(), path(p + "/App.kivo")}, {KString("x"), path(p + "/missing.json")}}, 0, {}, &problems);
    EXPECT_EQ(names(checked(pack, p + "/../entries.kfs")), std::vector<std::string>{"App.kivo"});
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(s(problems[0]), "Packaging::deploymentFileFromPath: Cannot open file '" + p + "/missing.json'");
}

TEST_F(Deployment, PackModesFollowTheName)
{
    struct Row {
        const char* name;
        unsigned options;
        int mode;
    };
    // The alternative source mode changes .kivo files only; an image stays at 0. Only the last
    // suffix counts, so a.kivo.txt is not a source.
    const Row rows[] = {{"App.kivo", 0, 1}, {"App.kivo", Packaging::AltSourceMode, 2}, {"model.json", 0, 3},
        {"model.json5", 0, 0}, {"a.kivo.txt", 0, 0}, {"logo.png", Packaging::AltSourceMode, 0}};
    for (const Row& row : rows)
        EXPECT_EQ(Packaging::packModeForName(KString(row.name), row.options), row.mode) << row.name;
    // Kinds are compared with their case.
    EXPECT_FALSE(Packaging::isDeployableKind(KString("PNG")));
    EXPECT_TRUE(Packaging::isDeployableOrMetaKind(KString("strings")));
}

TEST_F(Deployment, FilesNoRecordHoldsAndLinkLoopsAreLeftOutWithALine)
{
    const std::string p = IdeTest::scratch("deploy_bad");
    IdeTest::writeFile(p + "/App.kivo", "Item { }");
    {
        FILE* f = std::fopen((p + "/big.mov").c_str(), "wb");
        ASSERT_TRUE(f);
        // Sets the length without writing any data. 2147483648 is 2^31, one more than a signed
        // 32-bit size can express.
        ASSERT_EQ(::ftruncate(fileno(f), 2147483648LL), 0);
        std::fclose(f);
    }
    std::filesystem::create_directories(p + "/sub");
    IdeTest::writeFile(p + "/sub/b.json", "{}");
    // The link leads back to the folder being packed; a walk that followed it would come round to
    // it again without end.
    std::filesystem::create_directory_symlink(p, p + "/sub/loop");
    Packaging::Problems problems;
    const KString pack = Packaging::deploymentFileFromPath(path(p), 0, {}, &problems);
    // Neither problem stops the pack: the files around them, even the one beside the link, are
    // still packed.
    EXPECT_EQ(names(checked(pack, p + "/../bad.kfs")), (std::vector<std::string>{"App.kivo", "sub/b.json"}));
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(s(problems[0]), "big.mov: 2147483648 bytes, larger than a pack can hold");
    EXPECT_EQ(s(problems[1]), p + "/sub/loop: a link to a folder that holds it; left out");
}

TEST_F(Deployment, SideFilesReadEveryVersionAndSurviveHostileBytes)
{
    const std::string d = IdeTest::scratch("deploy_side");
    struct Row {
        std::vector<ImageMeta::Range> in, out;
    };
    // A range is a start and a length. {0, 5} and {5, 5} touch and become {0, 10}; {12, 3} stays
    // apart because 10 and 11 are uncovered. {2, 1} lies within {0, 4} and disappears.
    const Row rows[] = {
        {{{5, 5}, {0, 5}, {12, 3}}, {{0, 10}, {12, 3}}},
        {{{0, 4}, {2, 1}}, {{0, 4}}},
        {{{0, 4}, {4, 2}}, {{0, 6}}},
        {{}, {}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ImageMeta::merged(row.in), row.out);

    ImageMeta meta;
    // One object is loaded three times, from the oldest version to the newest. Fields that a
    // version lacks must read as false or empty, and the version 10 state is what gets written
    // afterwards.
    for (int version : {4, 7, 10}) {
        IdeTest::peer("side " + std::to_string(version) + " " + d + "/v.kivometa is2x");
        ASSERT_TRUE(meta.load(path(d + "/v.kivometa"), k(d + "/logo.png"))) << version;
        EXPECT_EQ(meta.width, 40);
        EXPECT_EQ(meta.height, 20);
        EXPECT_EQ(meta.mode, 1);
        EXPECT_TRUE(meta.mipmap);
        EXPECT_TRUE(meta.is2x) << "from the file, not the name";
        EXPECT_EQ(meta.opaque, version >= 5);
        EXPECT_EQ(meta.forceTinyTiles, version >= 10);
        ASSERT_EQ(meta.keyedRanges.size(), 1u);
        EXPECT_EQ(meta.keyedRanges[0].key, 7);
        EXPECT_EQ(meta.keyedRanges[0].ranges, (std::vector<ImageMeta::Range>{{2, 3}}));
        EXPECT_EQ(meta.horizontalRanges.size(), version >= 6 ? 1u : 0u);
    }
    // Written and read back: the same record; allowStretching follows the name.
    ASSERT_TRUE(meta.write(path(d + "/button.9.png.kivometa")).ok());
    ImageMeta back;
    back.load(path(d + "/button.9.png.kivometa"), k(d + "/button.9.png"));
    EXPECT_TRUE(back.allowStretching);
    // Cleared before comparing, because the flag came from the .9 in the name, while the other
    // record was loaded under a plain name.
    back.allowStretching = false;
    EXPECT_EQ(back.serialized(), meta.serialized());

    for (const char* kind : {"side-version-11", "side-truncated", "side-huge-count"}) {
        IdeTest::peer(std::string("hostile ") + kind + " " + d + "/h.kivometa");
        ImageMeta hostile;
        hostile.load(path(d + "/h.kivometa"), k(d + "/logo@2x.png"));
        // Checks only that the load ends and that a count claimed by the file does not become the
        // size of the list.
        EXPECT_LE(hostile.keyedRanges.size(), 2u) << kind;
    }
    IdeTest::peer(std::string("hostile side-version-11 ") + d + "/h.kivometa");
    // Loaded over the full version 10 record on purpose: opaque and the keyed ranges were set
    // before, so finding them cleared shows that nothing stale survives the load.
    meta.load(path(d + "/h.kivometa"), k(d + "/logo.png"));
    EXPECT_EQ(meta.width, 40);
    EXPECT_FALSE(meta.opaque);
    EXPECT_TRUE(meta.keyedRanges.empty());
}

TEST_F(Deployment, ImagesDeployAtTheirResolutionsWithTheirLayouts)
{
    const std::string d = IdeTest::scratch("deploy_images");
    IdeTest::writeFile(d + "/logo@2x.png", png(100, 60));
    IdeTest::writeFile(d + "/odd@2x.png", png(101, 60));
    // A nine-patch: the border is opaque black except x = 10 to 19 of the top row.
    KImage nine(34, 34, KImage::Format_ARGB32);
    nine.fill(0xff808080u);
    uint32_t* bits = nine.bits();
    // Marks the top row and the left column in one pass. At i = 0 both writes hit the corner, with
    // the same opaque black.
    for (int i = 0; i < 34; ++i) {
        bits[i] = (i >= 10 && i <= 19) ? 0x00000000u : 0xff000000u;
        bits[i * 34] = 0xff000000u;
    }
    IdeTest::writeFile(d + "/button.9.png", s(nine.encode(KImage::FileFormat_PNG)));
    IdeTest::writeFile(d + "/wide.png", png(100, 30));
    ImageMeta mip;
    mip.mipmap = true;
    ASSERT_TRUE(mip.write(path(d + "/wide.png.kivometa")).ok());
    IdeTest::writeFile(d + "/small.png", png(3, 1, 0x80ffffffu));
    ImageMeta sixteen;
    sixteen.mode = 1;
    ASSERT_TRUE(sixteen.write(path(d + "/small.png.kivometa")).ok());

    // Even halves with KeepImageBytes: nothing is decoded, only part 1.
    KImage::setPixelAllocatorForTesting(&countingAllocator);
    // The counter is installed after the test images are encoded, so only allocations made by the
    // deployment count.
    g_allocations = 0;
    const PackFile::Content logo = Packaging::deploymentFile(path(d + "/logo@2x.png"), Packaging::KeepImageBytes);
    KImage::setPixelAllocatorForTesting(nullptr);
    EXPECT_EQ(g_allocations, 0);
    EXPECT_FALSE(logo.has(0));
    EXPECT_EQ(IdeTest::r(logo.entry(1)), IdeTest::readFile(d + "/logo@2x.png"));

    Packaging::Problems problems;
    // 101 does not halve evenly, so a half-size image of 50 by 30 is made, rounded down, and
    // stored as part 0 even with DropHalfImages. The file is also reported as non-ideal.
    const PackFile::Content odd = Packaging::deploymentFile(
        path(d + "/odd@2x.png"), Packaging::KeepImageBytes | Packaging::DropHalfImages, &problems);
    EXPECT_EQ(IdeTest::r(odd.entry(1)), IdeTest::readFile(d + "/odd@2x.png"));
    EXPECT_EQ(KImage::imageSize(odd.entry(0)), (KSizei{50, 30}));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(s(problems[0]), "Non-ideal file '" + d + "/odd@2x.png'");

    const PackFile::Content button = Packaging::deploymentFile(path(d + "/button.9.png"), 0);
    EXPECT_EQ(KImage::imageSize(button.entry(0)), (KSizei{32, 32}));
    const std::string layout = IdeTest::r(button.entry(2));
    const uint32_t expected[] = {0x02, 3, 1, 576, 641, 832, 2048};
    ASSERT_EQ(layout.size(), sizeof expected);
    EXPECT_EQ(std::memcmp(layout.data(), expected, sizeof expected), 0);

    const PackFile::Content wide = Packaging::deploymentFile(path(d + "/wide.png"), 0);
    const std::string quad = IdeTest::r(wide.entry(2));
    ASSERT_EQ(quad.size(), 96u);
    uint32_t header[4];
    // Copied out, since the string's bytes need not be aligned for 32-bit reads.
    std::memcpy(header, quad.data(), 16);
    EXPECT_EQ(header[0], 0x01u | 0x04u | 0x40u);
    EXPECT_EQ(header[2], 6u);
    EXPECT_EQ(header[3], 1u);
    float lastVertex[4];
    // Vertices take 16 bytes each from offset 32, so the fourth starts at 32 + 48 = 80 and ends
    // the 96-byte layout.
    std::memcpy(lastVertex, quad.data() + 32 + 48, 16);
    // The mipmapped image sits in a 128 by 32 texture, powers of two, so its far corner is at
    // 100/128 = 0.78125 and 30/32 = 0.9375.
    EXPECT_FLOAT_EQ(lastVertex[2], 100.0f / 128.0f);
    EXPECT_FLOAT_EQ(lastVertex[3], 30.0f / 32.0f);

    KImage three(3, 1, KImage::Format_ARGB32);
    three.fill(0xffffffffu);
    const KImage packed = to16Bit(three);
    // Two 16-bit pixels share one 32-bit pixel, so a width of 3 rounds up to 2, giving four words.
    // The fourth lies past the image and holds filler.
    ASSERT_EQ(packed.width(), 2);
    ASSERT_EQ(packed.height(), 1);
    const auto* words = reinterpret_cast<const uint16_t*>(packed.constBits());
    EXPECT_EQ(words[0], 0xFFFF);
    EXPECT_EQ(words[2], 0xFFFF);
    EXPECT_EQ(words[3], 0x0FFF);

    // Every record decodes in the run time to its size and flags.
    struct Decoded {
        const PackFile::Content* content;
        int width, height;
        // Zero means that no flag is checked for the row.
        uint32_t flag;
    };
    const PackFile::Content small = Packaging::deploymentFile(path(d + "/small.png"), 0);
    // The logo record has only its full-size bytes, yet must decode to 50 by 30. The small image
    // is stored packed but must come back 3 wide, not 2 or 4.
    const Decoded decoded[] = {{&logo, 50, 30, 0}, {&button, 32, 32, 0}, {&wide, 100, 30, Texture::Data::Mipmapped},
        {&small, 3, 1, Texture::Data::Rgba4444}};
    for (const Decoded& row : decoded) {
        const TextureDecoder::Decoded out = TextureDecoder::decode(*row.content, TextureDecoder::Options());
        EXPECT_TRUE(out.error.isEmpty()) << s(out.error);
        EXPECT_EQ(out.data.width, row.width);
        EXPECT_EQ(out.data.height, row.height);
        if (row.flag) {
            EXPECT_TRUE(out.data.flags & row.flag) << row.width;
        }
    }
    EXPECT_TRUE(TextureDecoder::decode(button, TextureDecoder::Options()).data.nineGrid);
}

TEST_F(Deployment, CrushingLeavesTheBytesWhenTheCrusherFails)
{
    const std::string bytes = png(16, 16);
    const KString original = k(bytes);
    Packaging::Problems problems;
    // The tool path is a setting outside the fixture, so each step sets the one it needs.
    setPngcrushToolPath(KString("/nonexistent/pngcrush"));
    EXPECT_EQ(crushPng(original, false, &problems), original);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(s(problems[0]), "pngcrush is not installed at /nonexistent/pngcrush; not crushed");
    problems.clear();
    // This program exits with 1 whatever its arguments, and the number in the problem line is that
    // exit code.
    setPngcrushToolPath(KString("/bin/false"));
    EXPECT_EQ(crushPng(original, true, &problems), original);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(s(problems[0]), "pngcrush failed 1");
    setPngcrushToolPath(KString("/usr/bin/pngcrush"));
    // Placed after the failure cases, so those run on machines without the tool too.
    if (::access("/usr/bin/pngcrush", X_OK) != 0)
        GTEST_SKIP() << "pngcrush is not installed";
    problems.clear();
    const KString crushed = crushPng(original, false, &problems);
    EXPECT_TRUE(problems.empty());
    // Equal length is allowed, as a PNG may have nothing left to save.
    EXPECT_LE(crushed.length(), original.length());
    EXPECT_EQ(KImage::imageSize(KStringRef(crushed)), (KSizei{16, 16}));
}
