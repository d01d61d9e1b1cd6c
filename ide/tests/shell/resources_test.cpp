/*
 * Checks how the environment locates its own files and derives paths from them. The bundle test
 * packs tiny images into a scratch folder and reads back one entry to see which image was opened.
 * The location test points the source root at the fixtures before any lookup, then checks the
 * numbered paths, the shared drive and the companion paths of a project file. The version test is
 * a plain table with no setup.
 */
#include "core/fs/memory_drive.h"
#include "ide/project/drives/ide_drive.h"
#include "ide/shell/process_environment.h"
#include "ide/shell/resources.h"
#include "support/ide_test_support.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

using IdeTest::k;
using IdeTest::s;

namespace {

// The text's length() is taken as a byte count, as the KString here holds a packed image and not
// prose.
std::string brotli(const KString& bytes)
{
    // Plays two roles: the buffer's capacity going into the encoder, and the number of bytes
    // written coming out.
    size_t size = BrotliEncoderMaxCompressedSize(size_t(bytes.length()));
    std::string out(size, '\0');
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, size_t(bytes.length()),
        reinterpret_cast<const uint8_t*>(bytes.constData()), &size, reinterpret_cast<uint8_t*>(out.data()));
    // Cuts off the unused zero bytes, which would otherwise end up in the bundle file.
    out.resize(size);
    return out;
}

} // namespace

TEST(Resources, TheCompressedBundleWinsAndNoBundleMeansTheCheckout)
{
    const std::string d = IdeTest::scratch("resources_bundle");
    // Both packs hold an entry of the same name with different content, so reading "which" tells
    // the bundles apart.
    PackFile compressed;
    compressed.appendData(KString("which"), KString("bfs"), PackFile::Plain);
    PackFile plain;
    plain.appendData(KString("which"), KString("fs"), PackFile::Plain);
    IdeTest::writeFile(d + "/both/kivo.bfs", brotli(compressed.image()));
    IdeTest::writeFile(d + "/both/kivo.fs", s(plain.image()));
    IdeTest::writeFile(d + "/plain/kivo.fs", s(plain.image()));
    struct Row {
        const char* folder;
        const char* which;
    };
    // A null second field means that no bundle is expected. The folder "none" is not created by
    // this test.
    for (const Row row : {Row{"both", "bfs"}, Row{"plain", "fs"}, Row{"none", nullptr}}) {
        bool fromSource = false;
        FS::Drive* drive = openBundleDrive(k(d + "/" + row.folder + "/"), &fromSource);
        EXPECT_EQ(fromSource, row.which == nullptr) << row.folder;
        if (row.which) {
            ASSERT_TRUE(drive);
            EXPECT_EQ(s(drive->rawFile(KString("which"))), row.which);
            // The opened drive belongs to the caller, who gives up its reference here.
            drive->release();
        } else {
            EXPECT_EQ(drive, nullptr);
        }
    }
}

TEST(Resources, LocationsAndCompanionPaths)
{
    IdeTest::useFixtureSourceRoot();
    EXPECT_EQ(s(resourcePath(0)), KIVO_FIXTURES_DIR "/");
    EXPECT_EQ(s(resourcePath(1)), KIVO_FIXTURES_DIR "/ide/ui/");
    EXPECT_EQ(s(resourcePath(3)), "/usr/bin/pngcrush");
    EXPECT_EQ(s(resourcePath(4)), "/usr/bin/pngquant");
    EXPECT_TRUE(resourcePath(8).isEmpty());
    EXPECT_TRUE(docPath(5).isNull());
    // Searching backwards from position 0 can match only at index 0, so this holds exactly when
    // the path begins with a slash.
    EXPECT_TRUE(s(executableFolder()).rfind('/', 0) == 0);
    EXPECT_TRUE(s(resourcesFolder()).ends_with("/share/kivo/"));
    EXPECT_EQ(sharedUpdater(), nullptr);
    EXPECT_TRUE(isBundleVolumeWritable());
    ASSERT_FALSE(processArguments().empty());

    // The test binary has no bundle beside it: the checkout's modules.
    EXPECT_TRUE(runningFromSourceTree());
    const FS::Path modules = docPath(4);
    EXPECT_EQ(modules.drive(), static_cast<FS::Drive*>(KivoIDEDrive::shared()));
    EXPECT_EQ(s(modules.path()), KIVO_FIXTURES_DIR "/modules/");
    EXPECT_TRUE(KivoIDEDrive::shared()->isModuleMapping());

    FS::Drive* drive = KivoIDEDrive::shared();
    struct Row {
        const char* in;
        const char* states;
        const char* side;
    };
    // Only the last extension matters: "a.b.kivo" becomes "a.b.states.kivo". A file of another
    // kind has a side file but no states file, and a folder has neither.
    const Row rows[] = {{"/p/App.kivo", "/p/App.states.kivo", "/p/App.kivo.kivometa"},
        {"/p/a.b.kivo", "/p/a.b.states.kivo", "/p/a.b.kivo.kivometa"}, {"/p/model.json", "", "/p/model.json.kivometa"},
        {"/p/folder/", "", ""}};
    for (const Row& row : rows) {
        const FS::Path path(drive, KString(row.in));
        EXPECT_EQ(s(statesFilePath(path).path()), row.states) << row.in;
        EXPECT_EQ(s(sideFilePath(path).path()), row.side) << row.in;
        // An empty expected side path must also be a null FS::Path, not merely one with no text.
        EXPECT_EQ(sideFilePath(path).isNull(), *row.side == 0) << row.in;
    }
}

TEST(Resources, TheNextStreamIsNamedByTheVersionText)
{
    // True for exactly "internal" or for a text ending in "-next". "next" lacks the hyphen,
    // "2.4-next1" goes on after it, and "Internal" shows that case counts.
    const std::pair<const char*, bool> rows[] = {{"internal", true}, {"2.4-next", true}, {"2.4", false},
        {"next", false}, {"2.4-next1", false}, {"Internal", false}, {"", false}};
    for (const auto& [version, next] : rows)
        EXPECT_EQ(isNextStream(KString(version)), next) << version;
}
