/*
 * Runs MemoryDrive over packs built in the tests, then the shared behaviour of FS::Drive: file
 * kinds, messages for unsupported calls and delivery through an event loop. A path is looked up in
 * the pack unless it falls under a mount, in which case the rest of the path is passed to another
 * drive. RecordingDrive stands behind a mount to show which path arrives there. Drives are
 * reference counted: the tests create them with new and give up their own reference with release.
 */
#include "core/eventloop/event_loop.h"
#include "core/fs/empty_drive.h"
#include "core/fs/memory_drive.h"

#include "support/font_files.h"
#include "support/loop_helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Has a file at the top, two in a folder, one of them compressed, and one in a nested folder. No
// folder gets a record of its own; folders exist only through these names.
KString projectPack()
{
    PackFile pack;
    pack.appendData("App.kivo", "app", 0);
    pack.appendData("images/a.png", "A", 0);
    pack.appendData("images/b.png", "B", PackFile::Compressed);
    pack.appendData("images/icons/x.png", "X", 0);
    return pack.image();
}

// A drive that records what it is asked and has no InMemory flag.
class RecordingDrive : public FS::Drive {
public:
    // Passing 0 leaves out InMemory and ConcurrentReads, which changes the flags of a drive that
    // mounts this one.
    RecordingDrive() : FS::Drive(0) { }
    PackFile::Content file(const KString& path) override
    {
        asked = path;
        // Any path gets an answer, so an empty result seen through a mount must come from the
        // mounting drive.
        return PackFile::Content(KString("from ") + path);
    }
    std::vector<KString> entryList(const KString& path, unsigned) override
    {
        asked = path;
        return {"listed"};
    }
    // Holds only the path of the latest call to file or entryList, so check it before the next
    // one.
    KString asked;
};

} // namespace

// Folders are the prefixes of file names that end at a "/": a name's
// partial prefix is none, and a new pack brings its own folders. The empty
// path is the drive's root.
TEST(MemoryDrive, FolderTestFollowsThePack)
{
    auto* drive = new MemoryDrive(projectPack());
    const struct {
        const char* path;
        bool folder;
    } cases[] = {
        {"", true},
        {"images", true},
        {"images/", true},
        {"images/icons", true},
        {"image", false},
        {"images/ic", false},
        {"images/a.png", false},
        {"icons", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(drive->isDir(c.path), c.folder) << c.path;
    PackFile other;
    other.appendData("icons/y.png", "Y", 0);
    // setPack replaces the old pack entirely, so the "images" folder disappears with its files.
    drive->setPack(other.image());
    EXPECT_TRUE(drive->isDir("icons"));
    EXPECT_FALSE(drive->isDir("images"));
    drive->release();
}

TEST(MemoryDrive, ListsAndFindsRecords)
{
    auto* drive = new MemoryDrive(projectPack());
    EXPECT_EQ(drive->flags(), FS::Drive::InMemory | FS::Drive::ConcurrentReads);
    using D = FS::Drive;
    // Three files lie below images/, yet the folder is listed once.
    EXPECT_EQ(drive->entryList("", D::Dirs | D::Files), (std::vector<KString>{"App.kivo", "images"}));
    EXPECT_EQ(drive->entryList("images", D::Files), (std::vector<KString>{"a.png", "b.png"}));
    EXPECT_EQ(drive->entryList("images/", D::Dirs), (std::vector<KString>{"icons"}));
    EXPECT_TRUE(drive->isDir("images"));
    EXPECT_FALSE(drive->isDir("App.kivo"));
    EXPECT_FALSE(drive->rawFileExists("images/c.png"));
    EXPECT_TRUE(drive->rawFileExists("images/a.png"));
    // b.png was packed compressed; rawFile returns the unpacked bytes.
    EXPECT_EQ(drive->rawFile("images/b.png").toStdString(), "B");
    EXPECT_TRUE(drive->contentMd5("images/a.png") == KString("A").md5());
    EXPECT_EQ(drive->fileSize("App.kivo"), 3);
    EXPECT_TRUE(drive->md5("App.kivo") == KString("app").md5());

    const FS::Path dir(drive, "images");
    const std::vector<FS::Path> entries = dir.entries(D::Files);
    ASSERT_EQ(entries.size(), 2u);
    // Entries of an FS::Path carry the full path on the drive, while entryList returns bare names.
    EXPECT_EQ(entries[0].path().toStdString(), "images/a.png");
    const std::vector<FS::PathEntry> kinds = FS::Path(drive, "").entriesWithKinds(D::Dirs | D::Files);
    ASSERT_EQ(kinds.size(), 2u);
    EXPECT_EQ(kinds[1].kind, FS::Directory);
    EXPECT_EQ(kinds[1].path.path().toStdString(), "images");
    drive->release();
}

TEST(MemoryDrive, SourceBytesWinForRawFile)
{
    PackFile::Content content;
    content.appendSection(0, "processed");
    content.appendSection(3, "source");
    PackFile pack;
    pack.append("x", content, 0);
    auto* drive = new MemoryDrive(pack.image());
    // The content has both section 0 and section 3; rawFile prefers section 3 over the processed
    // bytes.
    EXPECT_EQ(drive->rawFile("x").toStdString(), "source");
    EXPECT_TRUE(drive->rawFile("y").isNull());
    EXPECT_TRUE(drive->md5("y").isEmpty());
    drive->setPack(PackFile().appendedData("empty", KString(), 0).image());
    // A missing file gives a null string and an existing empty one does not, so test isNull and
    // not the length to tell them apart.
    EXPECT_FALSE(drive->rawFile("empty").isNull());
    EXPECT_EQ(drive->md5("empty").length(), 16); // the digest of nothing
    EXPECT_TRUE(drive->md5("empty") == KString().md5());
    drive->release();
}

TEST(MemoryDrive, MountsServeBelowTheirPoint)
{
    auto* other = new RecordingDrive();
    // The mount point is swapped for the target's path: "modules/x.kivo" leaves "x.kivo", which
    // becomes "lib/x.kivo" on the other drive.
    auto* drive = new MemoryDrive(projectPack(), {{"modules/", FS::Path(other, "lib/")}});
    // The pack is in memory, but the mounted drive has neither flag, so the combined drive cannot
    // claim them. With an in-memory mount, as further below, both flags stay.
    EXPECT_EQ(drive->flags(), 0);
    EXPECT_EQ(drive->file("modules/x.kivo").entry(0).toString().toStdString(), "from lib/x.kivo");
    EXPECT_EQ(other->asked.toStdString(), "lib/x.kivo");
    // Listing the mount point itself needs the Hidden flag; without it the result is empty.
    EXPECT_TRUE(drive->entryList("modules/", FS::Drive::Files).empty());
    EXPECT_EQ(drive->entryList("modules/", FS::Drive::Files | FS::Drive::Hidden), (std::vector<KString>{"listed"}));
    EXPECT_EQ(other->asked.toStdString(), "lib/");
    EXPECT_TRUE(drive->isDir("modules/"));
    EXPECT_TRUE(drive->rawFileExists("modules/"));
    // The mount point counts as a folder and as existing, but has no content of its own, although
    // RecordingDrive would have answered.
    EXPECT_TRUE(drive->file("modules/").isEmpty());
    EXPECT_EQ(drive->rawFile("App.kivo").toStdString(), "app"); // outside the mount: the pack

    auto* inner = new MemoryDrive(KString());
    auto* inMemory = new MemoryDrive(KString(), {{"m/", FS::Path(inner, "")}});
    inner->release(); // the mount keeps it
    EXPECT_EQ(inMemory->flags(), FS::Drive::InMemory | FS::Drive::ConcurrentReads);
    inMemory->release();
    drive->release();
    // Destroying the mounting drive gave back its reference, leaving just the one held by this
    // test.
    EXPECT_EQ(other->refCount(), 1);
    other->release();
}

// A mount of a folder on disk: its remainder is cleaned before the folder's
// drive sees it, and one that climbs out of the mount names nothing, though
// the folder's own drive would read the file two folders up.
TEST(MemoryDrive, MountRemaindersStayInsideTheMount)
{
    char folderTemplate[] = "/tmp/kivo-mount-XXXXXX";
    ASSERT_NE(::mkdtemp(folderTemplate), nullptr);
    const std::string top = folderTemplate;
    std::filesystem::create_directories(top + "/modules/$Core/inner");
    std::ofstream(top + "/secret.txt") << "secret";
    std::ofstream(top + "/modules/$Core/Text.kivo") << "Text { }";
    auto* folder = new KivoTest::FontFolderDrive(top);
    // Shows first that the folder's drive does follow "../..", so the empty results below are due
    // to the mount.
    ASSERT_EQ(folder->file("modules/$Core/../../secret.txt").entry(0).toString().toStdString(), "secret");
    auto* drive = new MemoryDrive(projectPack(), {{"__kivo_builtin__/$Core", FS::Path(folder, "modules/$Core/")}});
    // The remainder after the mount point is resolved on its own: "inner/../Text.kivo" becomes
    // "Text.kivo", while in "inner/../../../secret.txt" the first ".." cancels inner and the other
    // two climb out, so nothing is found.
    const struct {
        const char* path;
        const char* bytes;
    } cases[] = {
        {"__kivo_builtin__/$Core/Text.kivo", "Text { }"},
        {"__kivo_builtin__/$Core/inner/../Text.kivo", "Text { }"},
        {"__kivo_builtin__/$Core/./Text.kivo", "Text { }"},
        {"__kivo_builtin__/$Core/../../secret.txt", ""},
        {"__kivo_builtin__/$Core/inner/../../../secret.txt", ""},
        {"__kivo_builtin__/$Core/..", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(drive->file(c.path).entry(0).toString().toStdString(), c.bytes) << c.path;
    EXPECT_TRUE(drive->entryList("__kivo_builtin__/$Core/../..", FS::Drive::Files | FS::Drive::Dirs).empty());
    EXPECT_FALSE(drive->isDir("__kivo_builtin__/$Core/../.."));
    drive->release();
    folder->release();
    std::filesystem::remove_all(top);
}

TEST(Drive, KindsAndUnsupportedMessages)
{
    auto* drive = new MemoryDrive(KString());
    EXPECT_EQ(FS::Drive::kindForSuffix("PNG"), FS::Other);
    EXPECT_EQ(FS::Drive::kindForSuffix("json5"), FS::Json);
    EXPECT_EQ(FS::Drive::kindForSuffix("ttf"), FS::Font);
    EXPECT_EQ(FS::Drive::kindForSuffix(""), FS::Other);
    drive->release();

    PackFile pack;
    for (const char* name : {"a.PNG", "b.json5", "c", "d/x"})
        pack.appendData(name, "1", 0);
    auto* listed = new MemoryDrive(pack.image());
    const std::vector<FS::Drive::Entry> entries = listed->entryListWithKinds("", FS::Drive::Dirs | FS::Drive::Files);
    ASSERT_EQ(entries.size(), 4u);
    // Plain numbers are used here, which also pins the values of the kinds: changing the enum's
    // numbering breaks these checks.
    EXPECT_EQ(entries[0].kind, 0);
    EXPECT_EQ(entries[1].kind, 2);
    EXPECT_EQ(entries[2].kind, 0);
    EXPECT_EQ(entries[3].kind, 1);
    listed->release();

    FS::Drive* empty = FS::emptyDrive();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(empty->file("x").isEmpty());
    EXPECT_TRUE(empty->entryList("x", 3).empty());
    EXPECT_FALSE(empty->isDir("x"));
    EXPECT_FALSE(empty->rawFileExists("x"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    // The empty drive answers the four calls above silently, but raw access counts as unsupported
    // and prints a message.
    empty->rawFile("images/a.png");
    FS::httpDrive()->file("images/a.png");
    // U+0100 appears as "?" in the expected message.
    FS::httpDrive()->isDir(KString::fromUtf16(u"\u0100b"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "FS::Drive::rawFile(\"images/a.png\"): This drive does not support raw file access.\n"
        "FS::Drive::file(\"images/a.png\"): This drive does not support direct file access.\n"
        "FS::Drive::isDir(\"?b\"): This drive does not support browsing.\n");
}

TEST(Drive, RemoteFileDeliversOnTheLoop)
{
    auto* drive = new MemoryDrive(projectPack());
    {
        EventLoop here;
        // Binding the loop to this thread makes it the current one, so remoteFile can call back
        // directly.
        here.bindToCurrentThread(EventLoop::Blocking);
        bool called = false;
        drive->remoteFile(
            "App.kivo", &here, [&](const PackFile::Content& c) { called = c.entry(0) == KString("app"); }, {});
        EXPECT_TRUE(called); // before remoteFile returned
    }

    EventLoop worker;
    ASSERT_TRUE(worker.startThread());
    // Atomic because the callback writes these on the worker thread while the test reads them
    // here.
    std::atomic<bool> done{false};
    std::atomic<bool> onWorker{false};
    std::atomic<bool> empty{false};
    drive->remoteFile("missing", &worker,
        [&](const PackFile::Content& c) {
            onWorker = worker.isCurrentThread();
            empty = c.isEmpty();
            // Set last, so once the waiting thread sees done, the other two values are already in
            // place.
            done = true;
        },
        {});
    EXPECT_TRUE(KivoTest::waitUntil([&] { return done.load(); }));
    EXPECT_TRUE(onWorker);
    // A missing file still triggers the callback, with empty content, so callers need not fear
    // waiting forever.
    EXPECT_TRUE(empty);
    // The worker is told to quit before the drive's reference is given up.
    worker.quit(true);
    drive->release();
}
