/*
 * Runs the IDE's file drives against real files and folders in scratch directories and checks what
 * they answer about paths, listings, sizes, stamps, saves and changes. A test builds its tree on
 * disk first and then questions a drive. Where there is a second way to ask (inside a listed
 * folder or a load scope, many stamps together, several threads), the plain answers are collected
 * first and serve as the expected ones. Drives made with new are given back with release(), while
 * a drive reached through an FS::Path is borrowed from that path. Tests with watchers count calls
 * delivered through the main event loop, so they spin the loop before they read a counter.
 */
#include "core/file/kfile.h"
#include "core/fs/memory_drive.h"
#include "ide/project/drives/ide_drive.h"
#include "ide/project/editing/unsaved_text_drive.h"
#include "ide/shell/resources.h"
#include "support/ide_test_support.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using IdeTest::k;
using IdeTest::s;

namespace {

// Counts how often a watcher was told. Its address is handed to the drive as plain data, so a
// Count has to stay in place for as long as the drive can still call it; the tests release the
// drive while their counters are still in scope.
struct Count {
    std::atomic<int> calls{0};
    // A plain static function, since the watcher takes a function pointer and a data pointer. The
    // data is the address watcherOf passed in, so the cast holds for watchers made there.
    static void hit(FS::Drive*, KString, void* data) { ++static_cast<Count*>(data)->calls; }
};

FS::Watcher watcherOf(Count& count)
{
    // The loop has to exist before mainLoop() is asked for it. One test calls this function three
    // times, so initialising must bear being repeated.
    EventLoop::initMainLoop();
    return FS::Watcher{EventLoop::mainLoop(), &Count::hit, &count};
}

class Drives : public ::testing::Test {
protected:
    // Runs before each test body. The module mapping test depends on it: the moduleRoot() it
    // expects lies under the fixtures folder.
    void SetUp() override { IdeTest::useFixtureSourceRoot(); }
};

} // namespace

TEST_F(Drives, ModuleMappingMapsTheCheckoutsModuleFoldersOnce)
{
    auto* drive = new KivoIDEDrive();
    drive->setModuleMapping(true);
    const std::string source = KIVO_FIXTURES_DIR "/";
    const std::string modules = source + "ide/ui/";
    // An ASSERT, because the rows below are built on this prefix and would say nothing useful if
    // the drive's module root were another folder.
    ASSERT_EQ(s(drive->moduleRoot()), modules);
    struct Row {
        std::string in, out;
    };
    // A module folder is matched by its whole name: "Macintosh/x" starts with "Mac" and still
    // stays where it is. "App.kivo" belongs to no module and stays too, and the last row is a path
    // already in its mapped place.
    const Row rows[] = {
        {modules + "Mac/Button.kivo", source + "modules/Mac/Button.kivo"},
        {modules + "Mac", source + "modules/Mac"},
        {modules + "Material/Button.kivo", source + "modules/Material/Button.kivo"},
        {modules + "Macintosh/x", modules + "Macintosh/x"},
        {modules + "App.kivo", modules + "App.kivo"},
        {source + "modules/Mac/Button.kivo", source + "modules/Mac/Button.kivo"},
    };
    for (const Row& row : rows) {
        const KString once = drive->resolvePath(k(row.in));
        EXPECT_EQ(s(once), row.out) << row.in;
        // Resolving has to be repeatable, because a resolved path may be handed to the drive
        // again. The mapped ".../modules/Mac/Button.kivo" no longer lies below ".../ide/ui/", so
        // the second pass must leave it alone.
        EXPECT_EQ(s(drive->resolvePath(once)), row.out) << "twice: " << row.in;
    }
    // Reading goes through the same mapping: the path asked names the ui folder, the text comes
    // from the modules folder.
    EXPECT_EQ(s(drive->rawFile(k(modules + "Mac/Button.kivo"))), "Item { }\n");

    std::vector<KString> dirs = drive->entryList(k(modules), FS::Drive::Dirs);
    // The module names follow the folder's own entries in a fixed order, so they are checked from
    // the back; "Panels" is the last name before them. The size check comes first because size() -
    // 4 is unsigned and would wrap round on a shorter list.
    ASSERT_GE(dirs.size(), 4u);
    EXPECT_EQ(s(dirs[dirs.size() - 4]), "Panels");
    EXPECT_EQ(s(dirs[dirs.size() - 3]), "Mac");
    EXPECT_EQ(s(dirs[dirs.size() - 2]), "Apple");
    EXPECT_EQ(s(dirs.back()), "Material");
    // The added names are folders, so a listing of files alone must not carry them.
    for (const KString& name : drive->entryList(k(modules), FS::Drive::Files))
        EXPECT_NE(s(name), "Mac");
    const auto kinds = drive->entryListWithKinds(k(modules), FS::Drive::Dirs | FS::Drive::Files);
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(s(kinds.back().name), "Material");
    EXPECT_EQ(kinds.back().kind, FS::Directory);
    // Mapped paths are answered elsewhere than the listed folder holds them:
    // the modules' folder and those below it, not the folders above.
    EXPECT_FALSE(drive->listsFoldersAsIsDir());
    // The substr calls drop the trailing slash, so the question is put about the folder
    // ".../ide/ui" itself. The folder "ide" above it holds no mapped names directly, and its
    // answer stays true.
    EXPECT_FALSE(drive->listsFoldersAsIsDirIn(k(modules.substr(0, modules.size() - 1))));
    EXPECT_FALSE(drive->listsFoldersAsIsDirIn(k(modules + "Mac")));
    EXPECT_TRUE(drive->listsFoldersAsIsDirIn(k(source + "ide")));
    EXPECT_TRUE(drive->listsFoldersAsIsDirIn(k(source.substr(0, source.size() - 1))));
    drive->release();
}

TEST_F(Drives, AListingOfFoldersNamesExactlyTheEntriesThatAreFolders)
{
    // A bundle folder, a file, a link to the folder, one to the file and one
    // to nothing, a hidden folder: the folders' listing and isDir agree on
    // each, hidden names only when asked.
    const std::string dir = IdeTest::scratch("drives_folders");
    IdeTest::writeFile(dir + "/Card.kivo", "Item { }");
    IdeTest::writeFile(dir + "/Pack.kivo/bundle.kivo", "Item { }");
    IdeTest::writeFile(dir + "/.Hidden.kivo/bundle.kivo", "Item { }");
    // Link targets are relative and are resolved from the folder the link stands in, so
    // "Pack.kivo" means the one beside it. Nothing named "gone" is made, which leaves
    // Dangling.kivo neither a folder nor a file.
    ASSERT_EQ(::symlink("Pack.kivo", (dir + "/Linked.kivo").c_str()), 0);
    ASSERT_EQ(::symlink("Card.kivo", (dir + "/Alias.kivo").c_str()), 0);
    ASSERT_EQ(::symlink("gone", (dir + "/Dangling.kivo").c_str()), 0);
    auto* drive = new KivoIDEDrive();
    ASSERT_TRUE(drive->listsFoldersAsIsDir());
    for (const unsigned hidden : {0u, unsigned(FS::Drive::Hidden)}) {
        std::set<std::string> folders, answered;
        for (const KString& name : drive->entryList(k(dir), FS::Drive::Dirs | hidden))
            folders.insert(s(name));
        // The second set is built independently: list files and folders together, then keep the
        // names isDir confirms. A listing that judged a link by the link itself, and not by its
        // target, would differ from it at Linked.kivo.
        for (const KString& name : drive->entryList(k(dir), FS::Drive::Dirs | FS::Drive::Files | hidden)) {
            if (drive->isDir(k(dir + "/") + name))
                answered.insert(s(name));
        }
        EXPECT_EQ(folders, answered) << (hidden ? "with hidden names" : "without");
        // The expected names are spelled out as well, since two empty sets would also be equal.
        // Linked.kivo counts as a folder through its target; Card, Alias and Dangling do not.
        std::set<std::string> wanted = {"Linked.kivo", "Pack.kivo"};
        if (hidden)
            wanted.insert(".Hidden.kivo");
        EXPECT_EQ(folders, wanted) << (hidden ? "with hidden names" : "without");
    }
    drive->release();
}

TEST_F(Drives, AProjectDrivesFoldersListFoldersAsIsDirWhereNoMountStandsInThem)
{
    // The project's folder and one below it list their folders as isDir
    // answers; the built-in modules' folder, whose mounts isDir answers and
    // no listing holds, and a mount itself do not say so.
    const std::string dir = IdeTest::scratch("drives_project_folders");
    IdeTest::writeFile(dir + "/Card.kivo", "Item { }");
    IdeTest::writeFile(dir + "/Pack.kivo/bundle.kivo", "Item { }");
    IdeTest::writeFile(dir + "/Tools/Knob.kivo", "Item { }");
    // Makes the built-in folder a real one on disk too, with an entry of its own, so the answers
    // below come from the mounts that stand in it and not from the folder being absent.
    IdeTest::writeFile(dir + "/__kivo_builtin__/Own.kivo", "Item { }");
    FS::Path project = KivoProjectDrive::forLocalPath(k(dir));
    // Borrowed from project, which keeps the drive alive; that is why this test has no release().
    FS::Drive* drive = project.drive();
    for (const std::string& folder : {dir, dir + "/Tools"}) {
        ASSERT_TRUE(drive->listsFoldersAsIsDirIn(k(folder))) << folder;
        std::set<std::string> folders, answered;
        for (const KString& name : drive->entryList(k(folder), FS::Drive::Dirs | FS::Drive::Hidden))
            folders.insert(s(name));
        for (const KString& name :
            drive->entryList(k(folder), FS::Drive::Dirs | FS::Drive::Files | FS::Drive::Hidden)) {
            if (drive->isDir(k(folder + "/") + name))
                answered.insert(s(name));
        }
        EXPECT_EQ(folders, answered) << folder;
    }
    // No folder $Core was written to disk here, so this answer comes from the mount. A listing of
    // the disk folder would miss it, which is why the next line has to be false.
    EXPECT_TRUE(drive->isDir(k(dir + "/__kivo_builtin__/$Core")));
    EXPECT_FALSE(drive->listsFoldersAsIsDirIn(k(dir + "/__kivo_builtin__")));
    EXPECT_FALSE(drive->listsFoldersAsIsDirIn(k(dir + "/__kivo_builtin__/$Core")));
    // The answer for the whole drive must hold for any folder in it, so one folder with mounts
    // makes it false although the two folders above answer true for themselves.
    EXPECT_FALSE(drive->listsFoldersAsIsDir());
}

TEST_F(Drives, SizesAreUnsignedAndClampAtTheLargest32BitValue)
{
    const std::string dir = IdeTest::scratch("drives_sparse");
    // ftruncate sets the length without writing the bytes, so five billion bytes cost almost no
    // disk space. Cut to 32 bits that length would read as 705032704 (5000000000 - 4294967296), a
    // believable but wrong size; the drive has to answer 4294967295 instead.
    const std::string big = dir + "/big.mov";
    {
        FILE* f = std::fopen(big.c_str(), "wb");
        ASSERT_TRUE(f);
        ASSERT_EQ(::ftruncate(fileno(f), 5000000000LL), 0);
        std::fclose(f);
    }
    IdeTest::writeFile(dir + "/small.json", "{}");
    auto* drive = new KivoIDEDrive();
    EXPECT_EQ(drive->fileSize(k(big)), 0xFFFFFFFFu);
    // The path's own size() has to give the same clamped value as the drive it asks.
    EXPECT_EQ(FS::Path(drive, k(big)).size(), 0xFFFFFFFFu);
    EXPECT_EQ(drive->fileSize(k(dir + "/small.json")), 2u);
    // A missing file answers 0, the same as an empty one, so a size alone cannot tell whether a
    // file exists.
    EXPECT_EQ(drive->fileSize(k(dir + "/missing")), 0u);
    drive->release();
}

TEST_F(Drives, LetterCaseComparesFromTheEndAndLetsLinksThrough)
{
    struct Row {
        const char* absolute;
        const char* canonical;
        bool matches;
    };
    // Both paths are walked back from their ends until they differ. A difference in case alone
    // fails: "app.kivo" against "App.kivo". A real difference stops the walk and passes, as a link
    // may lead anywhere: in the third row "App.kivo" agrees, then "link" meets "p". In the last
    // row "a" meets "c" at once, so it passes.
    const Row rows[] = {
        {"/Users/a/p/app.kivo", "/Users/a/p/App.kivo", false},
        {"/Users/a/p/App.kivo", "/Users/a/p/App.kivo", true},
        {"/Users/a/link/App.kivo", "/Volumes/data/p/App.kivo", true}, // a link in the path
        {"/Users/a/LINK/app.kivo", "/data/Project/app.kivo", true},
        {"/x/Link/File", "/elsewhere/link/file", false}, // case differs before the link's names differ
        {"/a", "/a/b/c", true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(KivoIDEDrive::matchesLetterCase(KString(row.absolute), KString(row.canonical)), row.matches)
            << row.absolute;

    const std::string dir = IdeTest::scratch("drives_case");
    IdeTest::writeFile(dir + "/real/App.kivo", "Item { }");
    std::filesystem::create_directory_symlink(dir + "/real", dir + "/link");
    auto* drive = new KivoIDEDrive();
    EXPECT_TRUE(drive->rawFileExists(k(dir + "/link/App.kivo")));
    EXPECT_EQ(s(drive->rawFile(k(dir + "/link/App.kivo"))), "Item { }");
    // Absent either way: a disk that tells letter case apart has no such name, and on one that
    // does not, the canonical path ends in "App.kivo" and fails the check.
    EXPECT_FALSE(drive->rawFileExists(k(dir + "/link/app.kivo")));

    // Inside a listed folder every answer is the one without the scope: a
    // plain file, links whose names differ from their targets by case only
    // or by more, a missing name, a file one folder further down, and the
    // folder reached through a link of another case.
    IdeTest::writeFile(dir + "/real/sub/Page.kivo", "Item { }");
    // Needs a scratch disk that tells letter case apart; on another one the name app.kivo would
    // already exist and create_symlink would throw. The link's canonical path differs from it by
    // case alone, so the check refuses it, while Other.kivo leads to a wholly different name and
    // passes.
    std::filesystem::create_symlink(dir + "/real/App.kivo", dir + "/real/app.kivo");
    std::filesystem::create_symlink(dir + "/real/App.kivo", dir + "/real/Other.kivo");
    std::filesystem::create_directory_symlink(dir + "/real", dir + "/Real");
    // The same folder under three names, and once with a trailing slash, which makes the paths
    // asked below contain "//".
    const std::vector<std::string> folders = {dir + "/real", dir + "/link", dir + "/Real", dir + "/real/"};
    for (const std::string& folder : folders) {
        std::vector<bool> plain;
        const std::vector<std::string> names = {"App.kivo", "app.kivo", "Other.kivo", "none.kivo", "sub/Page.kivo"};
        for (const std::string& name : names)
            plain.push_back(drive->rawFileExists(k(folder + "/" + name)));
        // Created after the plain answers are taken and gone at the end of this round, so the next
        // folder's plain answers are again asked without a scope.
        const KivoIDEDrive::ListedFolder listed(drive, k(folder));
        for (size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(drive->rawFileExists(k(folder + "/" + names[i])), plain[i]) << folder << " " << names[i];
    }
    drive->release();
}

TEST_F(Drives, ALoadScopeKeepsEveryLetterCaseAnswerAndForgetsItAfterTheLoad)
{
    // A link whose name differs from its folder's by case only stands for a
    // folder on a disk that ignores case: its files fail the check.
    const std::string dir = IdeTest::scratch("drives_load_scope");
    IdeTest::writeFile(dir + "/Proj/App.kivo", "Item { }");
    IdeTest::writeFile(dir + "/Proj/sub/Page.kivo", "Item { }");
    std::filesystem::create_directory_symlink(dir + "/Proj", dir + "/proj");
    std::filesystem::create_directory_symlink(dir + "/Proj", dir + "/link");
    std::filesystem::create_symlink(dir + "/Proj/App.kivo", dir + "/Proj/app.kivo");
    std::filesystem::create_symlink(dir + "/Proj/App.kivo", dir + "/Proj/Other.kivo");
    auto* drive = new KivoIDEDrive();
    // The positions in this list are used as indices further down (0, 1, 2, 6 and 7), so new paths
    // belong at the end.
    const std::vector<std::string> paths = {"/Proj/App.kivo", "/proj/App.kivo", "/link/App.kivo", "/Proj/app.kivo",
        "/Proj/Other.kivo", "/Proj/none.kivo", "/proj/sub/Page.kivo", "/Proj/sub/Page.kivo", "/link/sub/../App.kivo",
        "/Proj//App.kivo", "/Proj/sub/", "/proj"};
    std::vector<bool> plain, stamped;
    for (const std::string& path : paths) {
        plain.push_back(drive->rawFileExists(k(dir + path)) || drive->isDir(k(dir + path)));
        stamped.push_back(drive->stamp(k(dir + path)).has_value());
    }
    // "/proj/App.kivo" leads to "/Proj/App.kivo": the file names agree, then "proj" meets "Proj",
    // which differ by case alone. For "/link/App.kivo" the walk ends at "link" against "Proj",
    // names that really differ, so it passes.
    EXPECT_FALSE(plain[1]);
    EXPECT_TRUE(plain[2]);
    // A stamp is given for a file that passes the check, and for no other.
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(stamped[i], plain[i] && !drive->isDir(k(dir + paths[i]))) << paths[i];
    {
        const KivoIDEDrive::LoadScope load(drive);
        // Asked twice: the kept answer is the one without the scope. A
        // stamp asked first answers as one asked after the other questions.
        for (int round = 0; round < 2; ++round) {
            for (size_t i = 0; i < paths.size(); ++i) {
                EXPECT_EQ(drive->stamp(k(dir + paths[i])).has_value(), stamped[i]) << paths[i] << " round " << round;
                EXPECT_EQ(drive->rawFileExists(k(dir + paths[i])) || drive->isDir(k(dir + paths[i])), plain[i])
                    << paths[i] << " round " << round;
            }
        }
        // A file the load itself writes is seen.
        IdeTest::writeFile(dir + "/Proj/none.kivo", "Item { }");
        // Both rounds above asked for this file within the same load and found it missing. A
        // missing answer kept until the end of the load would therefore show here.
        EXPECT_TRUE(drive->rawFileExists(k(dir + "/Proj/none.kivo")));
    }
    {
        // Stamps alone, in a row, of files in folders whose names differ by
        // case only or not at all in length: each folder has its own answer.
        const KivoIDEDrive::LoadScope load(drive);
        // Jumps between Proj, proj and link, all four letters long, so an answer remembered for
        // the last folder and matched by length or without regard to case would be given to the
        // wrong one. Index 5 stays out: its file has been written since stamped was filled.
        for (const size_t i : {0, 1, 0, 2, 1, 6, 7, 0, 6})
            EXPECT_EQ(drive->stamp(k(dir + paths[i])).has_value(), stamped[i]) << paths[i];
    }
    // The folder renamed to the case its files are asked by, between two
    // loads: the next load sees it.
    {
        const KivoIDEDrive::LoadScope load(drive);
        EXPECT_FALSE(drive->rawFileExists(k(dir + "/proj/App.kivo")));
    }
    // The link has to go first, because a folder cannot be renamed onto an existing link.
    // Afterwards "proj" is the real folder's name, so the path refused in the load above is now
    // spelled as on disk.
    std::filesystem::remove(dir + "/proj");
    std::filesystem::rename(dir + "/Proj", dir + "/proj");
    {
        const KivoIDEDrive::LoadScope load(drive);
        EXPECT_TRUE(drive->rawFileExists(k(dir + "/proj/App.kivo")));
        EXPECT_EQ(s(drive->rawFile(k(dir + "/proj/App.kivo"))), "Item { }");
    }
    drive->release();
}

// Stamps asked together (a replay's) are each path's own stamp, in a load,
// in a listed folder and outside both, before and after the files change:
// links of either letter case, a folder reached through links, entries that
// are no regular file, unclean and non-ASCII paths, paths the modules'
// mapping sends elsewhere, folders interleaved, and a folder of many files
// (stamped by threads side by side) with such entries among them.
TEST_F(Drives, StampsAskedTogetherAreEachPathsOwnStamp)
{
    const std::string dir = IdeTest::scratch("drives_stamps");
    IdeTest::writeFile(dir + "/Proj/App.kivo", "Item { }");
    IdeTest::writeFile(dir + "/Proj/Card.kivo", "Item { width: 1 }");
    IdeTest::writeFile(dir + "/Proj/Gone.kivo", "Item { }");
    IdeTest::writeFile(dir + "/Proj/sub/Page.kivo", "Item { }");
    IdeTest::writeFile(dir + "/Proj/\xc3\xa9t\xc3\xa9.kivo", "Item { }");
    std::filesystem::create_directory_symlink(dir + "/Proj", dir + "/proj");
    std::filesystem::create_directory_symlink(dir + "/Proj", dir + "/link");
    std::filesystem::create_symlink(dir + "/Proj/App.kivo", dir + "/Proj/app.kivo");
    std::filesystem::create_symlink(dir + "/Proj/App.kivo", dir + "/Proj/Other.kivo");
    std::filesystem::create_symlink(dir + "/Proj/None.kivo", dir + "/Proj/Dangling.kivo");
    // A named pipe exists but is no regular file, so it must get no stamp. Opening one for reading
    // normally waits for a writer, so the drive has to tell it by its kind.
    ASSERT_EQ(::mkfifo((dir + "/Proj/pipe.kivo").c_str(), 0600), 0);
    const std::string modules = KIVO_FIXTURES_DIR "/ide/ui/";
    std::vector<std::string> paths;
    // The order matters: before and after are read by position, such as 3 for app.kivo, 9 for
    // sub/Page.kivo and 11 for /proj/App.kivo. App.kivo stands at 0 and again at 10, so a path
    // asked twice has to be answered in both places.
    for (const char* name : {"/Proj/App.kivo", "/Proj/Card.kivo", "/Proj/Gone.kivo", "/Proj/app.kivo",
             "/Proj/Other.kivo", "/Proj/Dangling.kivo", "/Proj/pipe.kivo", "/Proj/sub", "/Proj/none.kivo",
             "/Proj/sub/Page.kivo", "/Proj/App.kivo", "/proj/App.kivo", "/link/App.kivo", "/link/sub/Page.kivo",
             "/Proj/\xc3\xa9t\xc3\xa9.kivo", "/Proj//App.kivo", "/Proj/./App.kivo", "/Proj/sub/../App.kivo",
             "/Proj/sub/", "/Missing/App.kivo", "/Proj/Card.kivo/x", "/Proj/__kivo_builtin__/$Core/Item.kivo"})
        paths.push_back(dir + name);
    // With the mapping on, this path resolves to the next one in the list; with it off the two are
    // separate places on disk. The list is therefore asked in both states below.
    paths.push_back(modules + "Mac/Button.kivo");
    paths.push_back(KIVO_FIXTURES_DIR "/modules/Mac/Button.kivo");
    paths.push_back("relative/App.kivo");
    paths.push_back("/");
    const char* const among[] = {"/Proj/app.kivo", "/Proj/pipe.kivo", "/Proj/sub", "/Proj/none.kivo",
        "/Proj/\xc3\xa9t\xc3\xa9.kivo", "/Proj/Dangling.kivo", "/Proj/Card.kivo"};
    // Two of three files are written, so 400 exist and 200 are missing. The special entries come
    // in at n = 45, 135 and so on to 585, seven times, and n / 90 runs from 0 to 6 there, which
    // uses each entry of among once.
    for (int n = 0; n < 600; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/Proj/Many%03d.kivo", n);
        if (n % 3 != 2)
            IdeTest::writeFile(dir + name, "Item { }");
        paths.push_back(dir + name);
        if (n % 90 == 45)
            paths.push_back(dir + among[(n / 90) % std::size(among)]);
    }
    // The views point into the strings of paths, so that vector must not change from here on.
    const std::vector<std::string_view> views(paths.begin(), paths.end());

    auto* drive = new KivoIDEDrive();
    FS::Path project = KivoProjectDrive::forLocalPath(k(dir + "/Proj"));
    // Takes each path's own stamp first, without a scope, then asks for them together in a load,
    // outside both scopes and in a listed folder, comparing slot by slot. It returns the single
    // stamps, so the caller can also check that the fixture gives the answers it was built for.
    const auto compare = [&](FS::Drive* asked, const std::string& how) {
        std::vector<std::optional<FS::FileStamp>> one;
        for (const std::string& path : paths)
            one.push_back(asked->stamp(KString::fromUtf8(path)));
        // Results are matched to the paths by position, so the vector has its full size before the
        // call.
        std::vector<std::optional<FS::FileStamp>> together(paths.size());
        {
            // Scopes on both drives, because compare is also run with the project's drive and not
            // just with the one made here.
            const KivoIDEDrive::LoadScope load(drive);
            const KivoIDEDrive::LoadScope shared(KivoIDEDrive::shared());
            asked->stamps(views, together);
        }
        for (size_t i = 0; i < paths.size(); ++i)
            EXPECT_EQ(together[i], one[i]) << how << " in a load: " << paths[i];
        asked->stamps(views, together);
        for (size_t i = 0; i < paths.size(); ++i)
            EXPECT_EQ(together[i], one[i]) << how << ": " << paths[i];
        {
            const KivoIDEDrive::ListedFolder listed(drive, k(dir + "/Proj"));
            asked->stamps(views, together);
        }
        for (size_t i = 0; i < paths.size(); ++i)
            EXPECT_EQ(together[i], one[i]) << how << " in a listed folder: " << paths[i];
        return one;
    };
    const std::vector<std::optional<FS::FileStamp>> before = compare(drive, "plain");
    // Checks the expected values themselves, as two equal lists could both be empty. Other.kivo
    // (4) and the path through link (12) pass by names that really differ. app.kivo (3) and /proj
    // (11) fail on letter case, while the dangling link (5), the pipe (6) and the folder (7) are
    // no regular files.
    EXPECT_TRUE(before[0] && before[4] && before[9] && before[12] && before[14]);
    EXPECT_FALSE(before[3] || before[5] || before[6] || before[7] || before[11]);
    compare(project.drive(), "project");
    drive->setModuleMapping(true);
    compare(drive, "mapped");
    drive->setModuleMapping(false);

    // Changed, removed, replaced by a link and by a folder.
    IdeTest::writeFile(dir + "/Proj/App.kivo", "Item { width: 2 }");
    std::filesystem::remove(dir + "/Proj/Gone.kivo");
    std::filesystem::remove(dir + "/Proj/Card.kivo");
    // Card.kivo now leads to sub/Page.kivo, which is then removed and made again as a folder. So
    // both names lead to a folder and lose their stamps, along with the removed Gone.kivo.
    std::filesystem::create_symlink(dir + "/Proj/sub/Page.kivo", dir + "/Proj/Card.kivo");
    std::filesystem::remove(dir + "/Proj/sub/Page.kivo");
    std::filesystem::create_directory(dir + "/Proj/sub/Page.kivo");
    const std::vector<std::optional<FS::FileStamp>> after = compare(drive, "changed");
    EXPECT_NE(after[0], before[0]);
    EXPECT_FALSE(after[1] || after[2] || after[9]);
    compare(project.drive(), "project, changed");
    drive->release();
}

// A compile reads its project's files on worker threads: within one load,
// each thread gets every file's bytes, stamp and letter-case answer as one
// thread alone does (the load scope's answers are shared between them).
// A listing comes with its folder's stamp only where the same stamp later
// means the same names: the disk's folder (a link on the way followed, its
// letter case checked) and a project drive's folder outside its mounts.
// None for a listing with a link among its entries (a link's target can
// change kind), a file, a missing folder or one of another letter case,
// the modules' mapped folders, a mount, or an overlay of unsaved texts,
// which lists through its inner drive. The names are always entryList's.
TEST_F(Drives, AListingHasItsFoldersStampOnlyWhereTheStampSaysTheNamesAreTheSame)
{
    const std::string dir = IdeTest::scratch("drives_folder_stamps");
    IdeTest::writeFile(dir + "/Proj/App.kivo", "Item { }");
    IdeTest::writeFile(dir + "/Proj/sub/Page.kivo", "Item { }");
    IdeTest::writeFile(dir + "/Linked/App.kivo", "Item { }");
    IdeTest::writeFile(dir + "/Folders/sub/Page.kivo", "Item { }");
    std::filesystem::create_symlink(dir + "/Linked/App.kivo", dir + "/Linked/Alias.kivo");
    std::filesystem::create_directory_symlink(dir + "/Proj/sub", dir + "/Folders/Linked.kivo");
    std::filesystem::create_directory_symlink(dir + "/Proj", dir + "/link");
    struct stat info;
    // stat follows links and gives the inode of the real Proj folder, which is compared later with
    // the stamps reached through the link and through the project drive.
    ASSERT_EQ(::stat((dir + "/Proj").c_str(), &info), 0);

    auto* drive = new KivoIDEDrive();
    struct Case {
        std::string path;
        bool folderStamped;
        bool listingStamped;
    };
    // Linked and Folders show why there are two columns: the folder itself can be stamped, its
    // listing cannot. With the folders-only flags Linked still gets no listing stamp although its
    // link leads to a file, because that target could become a folder without the stamp of Linked
    // changing.
    const Case cases[] = {
        {dir + "/Proj", true, true},
        {dir + "/link", true, true},
        {dir + "/proj", false, false},
        {dir + "/Linked", true, false},
        {dir + "/Folders", true, false},
        {dir + "/Proj/App.kivo", false, false},
        {dir + "/Missing", false, false},
    };
    for (const unsigned flags : {7u, unsigned(FS::Drive::Dirs | FS::Drive::Hidden)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path + " " + std::to_string(flags));
            const FS::Drive::StampedListing listing = drive->stampedEntryList(k(c.path), flags);
            std::vector<std::string> names, expected;
            for (const KString& name : listing.names)
                names.push_back(s(name));
            for (const KString& name : drive->entryList(k(c.path), flags))
                expected.push_back(s(name));
            EXPECT_EQ(names, expected);
            const std::optional<FS::FileStamp> stamp = drive->folderStamp(k(c.path));
            EXPECT_EQ(stamp.has_value(), c.folderStamped);
            // An ASSERT, since the stamps are dereferenced below. In this table a stamped listing
            // always belongs to a stamped folder, so stamp holds a value there as well.
            ASSERT_EQ(listing.stamp.has_value(), c.listingStamped);
            if (listing.stamp) {
                EXPECT_EQ(*listing.stamp, *stamp);
            }
        }
    }
    // The stamp is that of the folder the link leads to and not of the link, so swapping the
    // link's target would show as another inode.
    EXPECT_EQ(drive->folderStamp(k(dir + "/link"))->inode, uint64_t(info.st_ino));
    // The checkout's modules are listed from another folder, with their
    // names added to the folder that holds them.
    drive->setModuleMapping(true);
    EXPECT_FALSE(drive->stampedEntryList(drive->moduleRoot(), FS::Drive::Dirs).stamp.has_value());
    EXPECT_FALSE(drive->folderStamp(drive->moduleRoot() + KString("Mac")).has_value());
    // The mapping takes stamps away where module folders are involved; an ordinary folder keeps
    // its own.
    EXPECT_TRUE(drive->folderStamp(k(dir + "/Proj")).has_value());
    drive->release();

    FS::Path project = KivoProjectDrive::forLocalPath(k(dir + "/Proj"));
    const FS::Drive::StampedListing top = project.drive()->stampedEntryList(project.path(), 7);
    ASSERT_TRUE(top.stamp.has_value());
    EXPECT_EQ(top.stamp->inode, uint64_t(info.st_ino));
    EXPECT_EQ(project.drive()->folderStamp(project.path()), top.stamp);
    const KString core = project.path() + KString("/__kivo_builtin__/$Core");
    EXPECT_FALSE(project.drive()->stampedEntryList(core, 7).stamp.has_value());
    EXPECT_FALSE(project.drive()->stampedEntryList(core, 7).names.empty());
    EXPECT_FALSE(project.drive()->folderStamp(core).has_value());

    // New.kivo exists just as an unsaved text over the project. The stamp of the folder on disk
    // knows nothing of that name, so passing the inner drive's stamp on would promise names it
    // does not cover.
    auto* unsaved =
        new KivoUnsavedTextDrive(project.drive(), {{project.child(KString("New.kivo")), KString("Item { }")}});
    EXPECT_FALSE(unsaved->stampedEntryList(project.path(), 7).stamp.has_value());
    EXPECT_FALSE(unsaved->folderStamp(project.path()).has_value());
    unsaved->release();
}

TEST_F(Drives, ReadsFromSeveralThreadsInOneLoadAnswerAsOneThread)
{
    const std::string dir = IdeTest::scratch("drives_concurrent_reads");
    std::vector<std::string> names;
    // Even numbers go into Proj and odd ones into Proj/sub, so the threads keep asking about two
    // folders whose letter-case answers they share.
    for (int i = 0; i < 40; ++i) {
        names.push_back("/Proj/" + std::string(i % 2 ? "sub/" : "") + "F" + std::to_string(i) + ".kivo");
        IdeTest::writeFile(dir + names.back(), "Item { property int v: " + std::to_string(i) + " }");
    }
    // Asked by another letter case: absent.
    names.push_back("/Proj/f0.kivo");
    names.push_back("/Proj/Missing.kivo");
    FS::Path project = KivoProjectDrive::forLocalPath(k(dir + "/Proj"));
    FS::Drive* drive = project.drive();
    ASSERT_TRUE(drive->flags() & FS::Drive::ConcurrentReads);
    std::vector<std::string> alone;
    for (const std::string& name : names) {
        const std::optional<FS::FileStamp> stamp = drive->stamp(k(dir + name));
        // Joins text, existence and size into one string, so a single comparison covers all three.
        // File 0 gives "Item { property int v: 0 } exists 26", whose first 34 characters are
        // checked below; a name that is absent gives the empty string.
        alone.push_back(s(drive->rawFile(k(dir + name))) + (drive->rawFileExists(k(dir + name)) ? " exists" : "") +
            (stamp ? " " + std::to_string(stamp->size) : ""));
    }
    EXPECT_EQ(alone[0].substr(0, 34), "Item { property int v: 0 } exists ");
    EXPECT_EQ(alone[40], "");
    EXPECT_EQ(alone[41], "");
    // Opened after the single-threaded answers were taken, so those come from outside a load. It
    // stays open until the threads are joined.
    const KivoIDEDrive::LoadScope load(KivoIDEDrive::shared());
    // One list for each thread, made before the threads start. A thread appends to its own list
    // and the outer vector is not resized, so no lock is needed.
    std::vector<std::vector<std::string>> read(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < read.size(); ++t) {
        threads.emplace_back([&, t] {
            // Each in another order, so that they ask about the same folders at once.
            for (size_t i = 0; i < names.size(); ++i) {
                // Strides of 1 to 4 through 42 names. With a stride of 2 the index is back at 0
                // when i is 21, so that thread reads 21 names twice and also meets answers already
                // kept by the load. The check after the join uses the same formula.
                const std::string& name = names[(i * (t + 1)) % names.size()];
                const std::optional<FS::FileStamp> stamp = drive->stamp(k(dir + name));
                read[t].push_back(s(drive->rawFile(k(dir + name))) +
                    (drive->rawFileExists(k(dir + name)) ? " exists" : "") +
                    (stamp ? " " + std::to_string(stamp->size) : ""));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (size_t t = 0; t < read.size(); ++t) {
        for (size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(read[t][i], alone[(i * (t + 1)) % names.size()]) << "thread " << t << ", read " << i;
    }
}

TEST_F(Drives, ProjectDrivesMountTheBuiltinModulesReadOnly)
{
    const std::string root = IdeTest::scratch("drives_project");
    IdeTest::writeFile(root + "/App.kivo", "Item { }");
    // "$Corex" starts with "$Core" but is another folder, so it must be read from the project on
    // disk and not from the mount. Mac/x shows the same for a module that is not mounted.
    IdeTest::writeFile(root + "/__kivo_builtin__/$Corex/a", "base");
    IdeTest::writeFile(root + "/__kivo_builtin__/Mac/x", "base mac");
    // Placed beside the project folder, exactly where "$Core/../../../secret.txt" leads when the
    // dots are followed from the built-in folder. As the file exists there, an empty answer below
    // means the path was refused and not merely missing.
    IdeTest::writeFile(root + "/../secret.txt", "secret");
    KivoIDEDrive* ide = KivoIDEDrive::shared();
    auto* one = new KivoProjectDrive(FS::Path(ide, k(root)), KivoProjectDrive::CoreModule);
    const KString builtin = k(root + "/__kivo_builtin__/");
    // The IDE drive holds the base and the modules: a compile may read from several threads.
    EXPECT_EQ(one->flags(), FS::Drive::CanWatch | FS::Drive::Overlay | FS::Drive::ConcurrentReads);
    EXPECT_TRUE(one->isDir(builtin + KString("$Core")));
    const PackFile::Content text = one->file(builtin + KString("$Core/Text.kivo"));
    EXPECT_EQ(IdeTest::r(text.entry(0)), "Item {\n    property string text\n}\n");
    ASSERT_TRUE(text.has(2));
    // The length 4 is given because the text holds zero bytes; without it the string would end
    // after its first byte.
    EXPECT_EQ(IdeTest::r(text.entry(2)), std::string("\x01\0\0\0", 4));
    const KResult<void> write = one->tryWriteRawFile(builtin + KString("$Core/Text.kivo"), KString("x"));
    EXPECT_FALSE(write.ok());
    EXPECT_EQ(s(one->rawFile(builtin + KString("$Corex/a"))), "base");
    EXPECT_EQ(s(one->rawFile(builtin + KString("Mac/x"))), "base mac");
    // A remainder that climbs out of the mount reads nothing.
    EXPECT_TRUE(one->rawFile(builtin + KString("$Core/../../../secret.txt")).isEmpty());
    EXPECT_FALSE(one->rawFileExists(builtin + KString("$Core/../../../secret.txt")));
    EXPECT_EQ(s(one->rawFile(k(root + "/App.kivo"))), "Item { }");
    one->release();

    // A mounted module hides the project's own folder of that name: Mac/x is still on disk, yet
    // this drive no longer finds it and answers with the module's files instead.
    auto* withMac =
        new KivoProjectDrive(FS::Path(ide, k(root)), KivoProjectDrive::CoreModule | KivoProjectDrive::MacModule);
    EXPECT_FALSE(withMac->rawFileExists(builtin + KString("Mac/x")));
    EXPECT_TRUE(withMac->rawFileExists(builtin + KString("Mac/Button.kivo")));
    withMac->release();

    const std::string plain = IdeTest::scratch("drives_project_plain");
    IdeTest::writeFile(plain + "/App.kivo", "Item { }");
    FS::Path seven = KivoProjectDrive::forLocalPath(k(plain + "/./"));
    EXPECT_EQ(s(seven.path()), s(FS::cleanPath(k(plain + "/./"))));
    FS::Drive* drive = seven.drive();
    // The path holds the one reference, so the drive goes away with it and the test must not
    // release it.
    EXPECT_EQ(drive->refCount(), 1);
    const KString apple = k(plain + "/__kivo_builtin__/Apple");
    // Without the Hidden flag the mounted module lists nothing, though its file is there, as the
    // next listing with the flag shows. The project's top folder likewise names App.kivo and
    // nothing built in.
    EXPECT_TRUE(drive->entryList(apple, FS::Drive::Dirs | FS::Drive::Files).empty());
    const std::vector<KString> listed = drive->entryList(apple, FS::Drive::Dirs | FS::Drive::Files | FS::Drive::Hidden);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(s(listed[0]), "Button.kivo");
    const std::vector<KString> top = drive->entryList(k(plain), FS::Drive::Dirs | FS::Drive::Files);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(s(top[0]), "App.kivo");
}

TEST_F(Drives, MemoryDriveMountsRefuseRemaindersThatLeaveTheMount)
{
    const std::string dir = IdeTest::scratch("drives_escape");
    IdeTest::writeFile(dir + "/mods/Core/Text.kivo", "Item { }");
    IdeTest::writeFile(dir + "/secret.txt", "secret");
    KivoIDEDrive* ide = KivoIDEDrive::shared();
    auto* memory =
        new MemoryDrive(KString(), {{KString("__kivo_builtin__/Core"), FS::Path(ide, k(dir + "/mods/Core/"))}});
    // Followed from "mods/Core/", all three lead to the secret.txt that exists in dir. The second
    // first goes into "a" and back out, so counting just the leading dots would miss it; the third
    // hides a step behind a double slash.
    const char* escapes[] = {"__kivo_builtin__/Core/../../secret.txt", "__kivo_builtin__/Core/a/../../../secret.txt",
        "__kivo_builtin__/Core/..//../secret.txt"};
    for (const char* path : escapes) {
        EXPECT_TRUE(memory->rawFile(KString(path)).isEmpty()) << path;
        EXPECT_FALSE(memory->rawFileExists(KString(path))) << path;
        EXPECT_FALSE(memory->isDir(KString(path))) << path;
    }
    // Dots that stay inside the mount are allowed. No folder x exists, and the file system itself
    // would refuse "x/..", so the remainder has to be cleaned as text before the disk is asked.
    EXPECT_EQ(s(memory->rawFile(KString("__kivo_builtin__/Core/./x/../Text.kivo"))), "Item { }");
    memory->release();
}

TEST_F(Drives, ShareDriveChecksTheDigestAndTellsItsWatchersOnce)
{
    const std::string dir = IdeTest::scratch("drives_share");
    PackFile pack;
    PackFile::Content app;
    app.appendSection(0, KString("Item { }"));
    pack.append(KString("App.kivo"), app, PackFile::Masked);
    IdeTest::writeFile(dir + "/good.kfs", s(pack.image()));
    // The digest covers the whole packed image, the same bytes that were just written to good.kfs.
    const KString digest = pack.image().md5Hex();

    auto* share = new KivoShareDrive();
    EXPECT_EQ(share->flags(), FS::Drive::CanWatch | FS::Drive::Prepared);
    const KString id = KString(std::string(64, 'a').c_str());
    const KString root = KString("/") + id;
    Count rootCount, fileCount, otherCount;
    share->addWatcher(root, watcherOf(rootCount));
    share->addWatcher(root + KString("/App.kivo"), watcherOf(fileCount));
    // This path begins with the root's text but names something else, so notices have to match
    // whole path parts; its counter must stay at 0.
    share->addWatcher(root + KString("x"), watcherOf(otherCount));

    // The share is mounted at once and filled later. Until the loop has run, the root already
    // answers as a folder that exists but has no entries.
    share->addShare(FS::Path(share, root), k(dir + "/good.kfs"), digest);
    EXPECT_TRUE(share->isDir(root));
    EXPECT_TRUE(share->rawFileExists(root));
    EXPECT_TRUE(share->entryList(root, FS::Drive::Files).empty()) << "empty while loading";
    ASSERT_TRUE(IdeTest::spinUntil([&] { return rootCount.calls == 1; }, 5000));
    // Waits a little longer after the first notice, so that a repeated or misdirected one would
    // have arrived before the counters are read.
    IdeTest::spinFor(50);
    EXPECT_EQ(fileCount.calls, 1);
    EXPECT_EQ(otherCount.calls, 0);
    EXPECT_EQ(s(share->rawFile(root + KString("/App.kivo"))), "Item { }");
    EXPECT_TRUE(share->rawFile(root + KString("/__kivo_builtin__/$Core/../../../App.kivo")).isEmpty());

    // A wrong digest: empty, and the watchers are told once all the same.
    share->addShare(FS::Path(share, root), k(dir + "/good.kfs"), KString("0123"));
    ASSERT_TRUE(IdeTest::spinUntil([&] { return rootCount.calls == 2; }, 5000));
    EXPECT_TRUE(share->rawFile(root + KString("/App.kivo")).isEmpty());
    EXPECT_TRUE(share->isDir(root));

    // Two quick mounts of one id: only the second drive tells.
    share->addShare(FS::Path(share, root), k(dir + "/good.kfs"), KString("0123"));
    share->addShare(FS::Path(share, root), k(dir + "/good.kfs"), digest);
    // The count stands at 2 before these two mounts and must end at 3; a notice from the replaced
    // mount as well would make it 4. The wait accepts 3 or more so that it cannot step past the
    // value, and the exact check follows after another 300 ms.
    ASSERT_TRUE(IdeTest::spinUntil([&] { return rootCount.calls >= 3; }, 5000));
    IdeTest::spinFor(300);
    EXPECT_EQ(rootCount.calls, 3);
    EXPECT_EQ(s(share->rawFile(root + KString("/App.kivo"))), "Item { }");

    share->removeShare(FS::Path(share, root));
    ASSERT_TRUE(IdeTest::spinUntil([&] { return rootCount.calls == 4; }, 5000));
    EXPECT_FALSE(share->isDir(root));
    share->release();
}

TEST_F(Drives, FailedSavesAreResultsAndTheWatcherHearsNothing)
{
    const std::string dir = IdeTest::scratch("drives_save");
    auto* drive = new KivoIDEDrive();
    const KString target = k(dir + "/App.kivo");
    Count count;
    drive->addWatcher(target, watcherOf(count));

    ASSERT_TRUE(drive->tryWriteRawFile(target, KString("Item { }")).ok());
    EXPECT_EQ(IdeTest::readFile(dir + "/App.kivo"), "Item { }");
    ASSERT_TRUE(IdeTest::spinUntil([&] { return count.calls == 1; }, 10000));

    // The error carries the file's name without its folder, followed by the system's text for the
    // cause.
    const KResult<void> missing = drive->tryWriteRawFile(k(dir + "/no/such/folder/App.kivo"), KString("x"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(s(missing.error().message()), "App.kivo: cannot save: No such file or directory");

    // Without root's rights: a folder and a file the process may not write.
    ::chmod(dir.c_str(), 0777);
    IdeTest::writeFile(dir + "/locked/Readonly.kivo", "old");
    ::chmod((dir + "/locked").c_str(), 0755);
    ::chmod((dir + "/locked/Readonly.kivo").c_str(), 0444);
    // Anyone may create and rename files in this folder, so a save that put a new file in place of
    // the old one would succeed. The refusal expected below has to come from the file's own
    // missing write permission.
    IdeTest::writeFile(dir + "/open/Readonly.kivo", "old");
    ::chmod((dir + "/open").c_str(), 0777);
    ::chmod((dir + "/open/Readonly.kivo").c_str(), 0444);
    // Permission bits do not hold root back, so the refused saves run in a child that gives up its
    // rights while the test itself keeps them.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, because after setuid the process may no longer change it. Without
        // the right to switch ids the child ends with 10, so the test has to be started with that
        // right.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(10);
        const KResult<void> folder = KFile::tryWriteFile(k(dir + "/locked/New.kivo"), KString("x"));
        const KResult<void> file = KFile::tryWriteFile(k(dir + "/open/Readonly.kivo"), KString("new"));
        // One bit for each case: 1 for the locked folder, 2 for the read-only file, 3 for both.
        // The child leaves by _exit, so it does not run the test program's own exit handlers a
        // second time.
        int code = 0;
        if (folder.ok() || s(folder.error().message()) != "New.kivo: cannot save: Permission denied")
            code |= 1;
        if (file.ok() || s(file.error().message()) != "Readonly.kivo: cannot save: Permission denied")
            code |= 2;
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(IdeTest::readFile(dir + "/open/Readonly.kivo"), "old") << "a file without write permission stays";
    // Leaves late notices time to arrive. The counter must still show the 1 from the successful
    // save at the top.
    IdeTest::spinFor(1200);
    EXPECT_EQ(count.calls, 1);
    drive->release();
}

// The drive's change notices name every followed path a change reached,
// once, and give up (false for good) where a folder on the way changed;
// paths they cannot follow give none.
TEST_F(Drives, ChangeNoticesNameWhatEachChangeReachedAndGiveUpWhereAFolderChanged)
{
    // One change and what the notices should say about it. The noticed paths are written without
    // the scratch folder in front, and they are empty wherever kept is false.
    struct Row {
        const char* what;
        std::function<void(const std::string& dir)> change;
        bool kept; // take answers (else the notices gave up)
        std::set<std::string> noticed;
    };
    // Writing in place changes a file's contents but not its folder's names, so /p is not noticed.
    // Replacing, removing or making an entry changes the names, so /p is noticed even when nobody
    // follows the entry itself. Renaming or replacing a folder leaves the followed paths without
    // firm ground, so the notices give up.
    const Row rows[] = {
        {"nothing", [](const std::string&) {}, true, {}},
        {"a file written in place", [](const std::string& dir) { IdeTest::writeFile(dir + "/p/A.kivo", "Rect { }"); },
            true, {"/p/A.kivo"}},
        {"a file replaced by a rename",
            [](const std::string& dir) {
                // The temporary file is made and renamed inside /p but is not followed, so it is
                // not named itself; the change shows as A.kivo and the folder.
                IdeTest::writeFile(dir + "/p/.A.kivo.tmp", "Rect { }");
                std::filesystem::rename(dir + "/p/.A.kivo.tmp", dir + "/p/A.kivo");
            },
            true, {"/p/A.kivo", "/p"}},
        {"a file removed", [](const std::string& dir) { std::filesystem::remove(dir + "/p/B.kivo"); }, true,
            {"/p/B.kivo", "/p"}},
        {"a missing file made", [](const std::string& dir) { IdeTest::writeFile(dir + "/p/Missing.kivo", "Item { }"); },
            true, {"/p/Missing.kivo", "/p"}},
        {"a file nobody follows made", [](const std::string& dir) { IdeTest::writeFile(dir + "/p/New.kivo", "x"); },
            true, {"/p"}},
        {"a file written through its other name",
            [](const std::string& dir) { IdeTest::writeFile(dir + "/other/L.kivo", "Rect { }"); }, true, {"/p/L.kivo"}},
        {"a file written in a folder below",
            [](const std::string& dir) { IdeTest::writeFile(dir + "/p/sub/C.kivo", "x"); }, true, {"/p/sub/C.kivo"}},
        {"a folder below renamed",
            [](const std::string& dir) { std::filesystem::rename(dir + "/p/sub", dir + "/p/sub2"); }, false, {}},
        {"the project folder replaced",
            [](const std::string& dir) {
                std::filesystem::rename(dir + "/p", dir + "/old");
                std::filesystem::create_directories(dir + "/p/sub");
            },
            false, {}},
        {"a folder on the way renamed", [](const std::string& dir) { std::filesystem::rename(dir, dir + ".moved"); },
            false, {}},
    };
    auto* drive = new KivoIDEDrive();
    for (const Row& row : rows) {
        const std::string dir = IdeTest::scratch("drives_notices");
        // The last row renames the scratch folder to this name, and a rename onto a folder with
        // files in it would fail, so leftovers of an earlier run are cleared first.
        std::filesystem::remove_all(dir + ".moved");
        IdeTest::writeFile(dir + "/p/A.kivo", "Item { }");
        IdeTest::writeFile(dir + "/p/B.kivo", "Item { }");
        IdeTest::writeFile(dir + "/p/sub/C.kivo", "Item { }");
        IdeTest::writeFile(dir + "/other/L.kivo", "Item { }");
        // Two names for one file. The row that writes /other/L.kivo follows just /p/L.kivo, so it
        // passes only if changes are seen on the file itself and not by the name used to write it.
        std::filesystem::create_hard_link(dir + "/other/L.kivo", dir + "/p/L.kivo");
        const std::vector<std::string> followed = {
            "/p", "/p/A.kivo", "/p/B.kivo", "/p/Missing.kivo", "/p/L.kivo", "/p/sub/C.kivo"};
        std::vector<KString> paths;
        for (const std::string& path : followed)
            paths.push_back(k(dir + path));
        // Following starts before the change is made; the notices report what happens after this
        // call.
        std::unique_ptr<FS::ChangeNotices> notices = drive->followChanges(paths);
        ASSERT_TRUE(notices) << row.what;
        row.change(dir);
        std::vector<KString> taken;
        const bool kept = drive->changesSince(*notices, taken);
        EXPECT_EQ(kept, row.kept) << row.what;
        std::set<std::string> noticed;
        for (const KString& path : taken)
            noticed.insert(s(path).substr(dir.size()));
        EXPECT_EQ(noticed, row.noticed) << row.what;
        // Taken once; notices that gave up say nothing any more.
        taken.clear();
        EXPECT_EQ(drive->changesSince(*notices, taken), row.kept) << row.what;
        EXPECT_TRUE(taken.empty()) << row.what;
        std::filesystem::remove_all(dir + ".moved");
    }
    // A symbolic link among the paths, or a path no file system names.
    const std::string dir = IdeTest::scratch("drives_notices_link");
    IdeTest::writeFile(dir + "/p/A.kivo", "Item { }");
    std::filesystem::create_symlink(dir + "/p/A.kivo", dir + "/p/B.kivo");
    // One path that cannot be followed refuses the whole request: A.kivo alone is accepted further
    // down, but not together with the link B.kivo.
    EXPECT_FALSE(drive->followChanges({k(dir + "/p/A.kivo"), k(dir + "/p/B.kivo")}));
    EXPECT_FALSE(drive->followChanges({k("relative/A.kivo")}));
    // Notices of another drive are none of this one's.
    auto* other = new KivoIDEDrive();
    std::unique_ptr<FS::ChangeNotices> notices = other->followChanges({k(dir + "/p/A.kivo")});
    ASSERT_TRUE(notices);
    std::vector<KString> taken;
    // Nothing has changed and both drives see the same file, yet the answer is false, which tells
    // the caller not to rely on these notices here.
    EXPECT_FALSE(drive->changesSince(*notices, taken));
    other->release();
    drive->release();
}
