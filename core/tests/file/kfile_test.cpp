/*
 * Checks KFile, KDir and the KUrl functions that open things outside the program against a real
 * file system. The FileTest tests build files, folders and links in a scratch folder, act on them
 * through the classes, then read the outcome back through the same classes or plain system calls.
 * Some lower permissions or redirect environment variables, and put them back before they end.
 * Launches go to a recording function instead of starting a program, and that function must be
 * removed before the list it fills goes away.
 */
#include "core/file/kdir.h"
#include "core/file/kfile.h"
#include "core/fs/kurl.h"
#include "core/fs/platform/launcher.h"
#include "core/time/kdatetime.h"

#include "support/result_check.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Gives each test the folder in root to work in. A failed assertion in SetUp keeps the test body
// from running, so no test writes to paths built on an empty root.
class FileTest : public testing::Test {
protected:
    void SetUp() override
    {
        root = KString::fromUtf8(KivoTest::scratchFolder());
        ASSERT_FALSE(root.isEmpty());
    }
    // Takes the name as UTF-8 and ends it at the first NUL, so tests that need a NUL in a path
    // append it afterwards.
    KString at(const char* name) const { return root + KString("/") + KString::fromUtf8(std::string(name)); }
    KString root;
};

// A folder lists its entries in no fixed order, so listings with several names are sorted before
// they are compared.
std::vector<KString> sorted(std::vector<KString> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

TEST_F(FileTest, ReadWriteAndModes)
{
    EXPECT_TRUE(KFile::readFile(at("missing")).isEmpty());
    EXPECT_FALSE(KFile::exists(at("missing")));
    // readFile gives an empty string for a missing file and for an empty one; exists is what tells
    // them apart.
    ASSERT_TRUE(KFile::writeFile(at("empty"), KString()));
    EXPECT_TRUE(KFile::readFile(at("empty")).isEmpty());
    EXPECT_TRUE(KFile::exists(at("empty")));

    ASSERT_TRUE(KFile::writeFile(at("f"), "hello"));
    EXPECT_EQ(KFile::readFile(at("f")).toStdString(), "hello");
    EXPECT_EQ(KFile::size(at("f")), 5);
    EXPECT_EQ(KFile::size(at("missing")), 0);
    struct stat info;
    ASSERT_TRUE(KFile::stat(at("f"), &info));
    // The mask can only be read by setting it, so it is set to 0 and put back at once. With a mask
    // of 077, for example, a new file gets 0644 & ~077 = 0600.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0644u & ~mask);

    KFile file(at("f"));
    ASSERT_TRUE(file.open(KFile::Append));
    EXPECT_TRUE(file.write(KString(" world")));
    ASSERT_TRUE(file.open(KFile::ReadOnly)); // reopening closes the writer first
    EXPECT_EQ(file.readAll().toStdString(), "hello world");
    // WriteOnly empties the file on opening: the eleven bytes of "hello world" give way to the
    // single "x".
    ASSERT_TRUE(file.open(KFile::WriteOnly));
    file.write("x", 1);
    file.close();
    EXPECT_EQ(KFile::readFile(at("f")).toStdString(), "x");

    testing::internal::CaptureStderr();
    EXPECT_FALSE(file.write(KString("lost")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "KFile::write(): Attempt to write to unopened file\n");

    // Large enough that a read or write that stops after one small block would lose data.
    const KString big(300000, 'q');
    ASSERT_TRUE(KFile::writeFile(at("big"), big));
    EXPECT_TRUE(KFile::readFile(at("big")) == big);
    EXPECT_TRUE(KFile::md5(at("big")) == big.md5());
    EXPECT_TRUE(KFile::md5(at("empty")) == KString().md5());
    // The digest is 16 raw bytes, not 32 hexadecimal digits. An empty file has the digest of no
    // bytes, while a missing file has none at all.
    EXPECT_EQ(KFile::md5(at("empty")).length(), 16);
    EXPECT_TRUE(KFile::md5(at("missing")).isEmpty());
    EXPECT_FALSE(KFile::modificationTime(at("missing")).isValid());
    EXPECT_GT(KFile::modificationTime(at("f")).toSeconds(), 1e9);
}

TEST_F(FileTest, ReadFailuresAreResults)
{
    ASSERT_TRUE(KFile::writeFile(at("f"), "hello"));
    const KResult<KString> read = KFile::tryReadFile(at("f"));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value().toStdString(), "hello");
    // No file "e" was written. The result names the reason, where readFile would give just an
    // empty string.
    const KResult<KString> empty = KFile::tryReadFile(at("e"));
    EXPECT_EQ(KivoTest::failureCode(empty), KErrorCode::NotFound);

    // A folder opens for reading but every read fails: an I/O error with the
    // line the old form prints, which still prints it and gives no bytes.
    ASSERT_TRUE(KDir::makePath(at("folder")));
    KFile folder(at("folder"));
    ASSERT_TRUE(folder.open(KFile::ReadOnly));
    // tryReadAll carries the message in its result; readAll and readFile print the same text with
    // a line end and return an empty string.
    const KResult<KString> failed = folder.tryReadAll();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code(), KErrorCode::Io);
    const std::string line = "KFile::readAll(): Error " + std::string(std::strerror(EISDIR));
    EXPECT_EQ(failed.error().message().toStdString(), line);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(folder.readAll().isEmpty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line + "\n");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(KFile::readFile(at("folder")).isEmpty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line + "\n");
    const KResult<KString> whole = KFile::tryReadFile(at("folder"));
    EXPECT_EQ(KivoTest::failureCode(whole), KErrorCode::Io);

    // Not open, or a path the system calls cannot take: refused quietly.
    KFile closed(at("f"));
    testing::internal::CaptureStderr();
    const KResult<KString> notOpen = closed.tryReadAll();
    EXPECT_TRUE(closed.readAll().isEmpty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(KivoTest::failureCode(notOpen), KErrorCode::InvalidArgument);
    // Cut at the NUL, this path would name the existing file f and the read would succeed, so the
    // error shows that the whole path was looked at.
    const KResult<KString> nul = KFile::tryReadFile(at("f") + KString(1, '\0'));
    EXPECT_EQ(KivoTest::failureCode(nul), KErrorCode::InvalidArgument);
    if (geteuid() != 0) { // root reads anyway
        ::chmod(at("f").toStdString().c_str(), 0);
        // Mode 0 shuts out the owner as well, and the file itself still exists, so the code must
        // be AccessDenied and not NotFound.
        const KResult<KString> denied = KFile::tryReadFile(at("f"));
        EXPECT_EQ(KivoTest::failureCode(denied), KErrorCode::AccessDenied);
        ::chmod(at("f").toStdString().c_str(), 0600);
    }
}

TEST_F(FileTest, WritesAreAtomicAndFailuresAreReported)
{
    ASSERT_TRUE(KFile::writeFile(at("keep"), "old"));
    ::chmod(at("keep").toStdString().c_str(), 0600);
    ASSERT_TRUE(KFile::writeFile(at("keep"), "new"));
    struct stat info;
    ASSERT_TRUE(KFile::stat(at("keep"), &info));
    // A file made afresh would get 0644 less the mask, so 0600 shows that the old mode was carried
    // over to the new content.
    EXPECT_EQ(info.st_mode & 0777, 0600u); // the file's own permissions stay

    // A folder that cannot take the temporary file: false, and the old file stays.
    ASSERT_TRUE(KDir::makePath(at("locked")));
    // Written while the folder still takes new entries; mode 0500 then lets the owner list and
    // enter it but not create anything in it.
    ASSERT_TRUE(KFile::writeFile(at("locked/x"), "before"));
    ::chmod(at("locked").toStdString().c_str(), 0500);
    if (geteuid() != 0) { // root writes anyway
        // The file x is itself still writable. The refusal comes from the folder, and overwriting
        // x in place as a fallback would break the next check.
        EXPECT_FALSE(KFile::writeFile(at("locked/x"), "after"));
        EXPECT_EQ(KFile::readFile(at("locked/x")).toStdString(), "before");
    }
    ::chmod(at("locked").toStdString().c_str(), 0700);
    EXPECT_EQ(KDir(at("locked")).entryList(KDir::Files), std::vector<KString>{"x"}); // no temporary left

    // A device that is full fails the write itself, not only the open.
    if (::access("/dev/full", W_OK) == 0) {
        // /dev/full opens normally and fails each write for lack of space. The error text after
        // the prefix comes from the system and is not compared.
        KFile full("/dev/full");
        ASSERT_TRUE(full.open(KFile::WriteOnly));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(full.write(KString(5000, 'z')));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("KFile::write(): Error "), std::string::npos);
    }
    // writeFile does not create the folders on the way to the file.
    EXPECT_FALSE(KFile::writeFile(at("no/such/folder/x"), "data"));

    // A link keeps pointing at the file it names, which gets the new bytes.
    ASSERT_TRUE(KFile::writeFile(at("real"), "1"));
    ASSERT_EQ(::symlink(at("real").toStdString().c_str(), at("link").toStdString().c_str()), 0);
    ASSERT_TRUE(KFile::writeFile(at("link"), "2"));
    struct stat linkInfo;
    // lstat looks at the link itself, where stat would follow it. A write that renamed its
    // temporary file over the link would leave a regular file here.
    ASSERT_EQ(::lstat(at("link").toStdString().c_str(), &linkInfo), 0);
    EXPECT_TRUE(S_ISLNK(linkInfo.st_mode));
    EXPECT_EQ(KFile::readFile(at("real")).toStdString(), "2");
    EXPECT_TRUE(KFile::writeFile("/dev/null", "discarded")); // a device is written, never replaced

    // A NUL unit would cut the path short in the system calls: refused.
    const KString withNul = at("a") + KString(1, '\0') + KString("b");
    EXPECT_FALSE(KFile::writeFile(withNul, "x"));
    // The shortened path would have been "a", so no file of that name may have appeared.
    EXPECT_FALSE(KFile::exists(at("a")));
    EXPECT_FALSE(KFile(withNul).open(KFile::WriteOnly));
    EXPECT_FALSE(KDir::makePath(withNul));
    EXPECT_FALSE(KFile::exists(withNul));
}

TEST_F(FileTest, ListingFolders)
{
    ASSERT_TRUE(KFile::writeFile(at("a"), "1"));
    ASSERT_TRUE(KFile::writeFile(at(".b"), "2"));
    ASSERT_TRUE(KDir(root).mkdir("c"));
    const KDir dir(root);
    EXPECT_EQ(dir.entryList(KDir::Files), std::vector<KString>{"a"});
    EXPECT_EQ(sorted(dir.entryList(KDir::Files | KDir::Hidden)), (std::vector<KString>{".b", "a"}));
    // The two dot entries count as folders and come without Hidden; NoDotAndDotDot is what takes
    // them out.
    EXPECT_EQ(sorted(dir.entryList(KDir::Dirs)), (std::vector<KString>{".", "..", "c"}));
    EXPECT_EQ(dir.entryList(KDir::Dirs | KDir::NoDotAndDotDot), std::vector<KString>{"c"});
    // entryPaths gives full paths and leaves out the dot entries even when NoDotAndDotDot is not
    // set.
    EXPECT_EQ(sorted(dir.entryPaths(KDir::Dirs | KDir::Files)), (std::vector<KString>{at("a"), at("c")}));
    EXPECT_EQ(sorted(dir.entryPaths(KDir::Dirs | KDir::Files | KDir::Hidden)),
        (std::vector<KString>{at(".b"), at("a"), at("c")}));
    // A folder that does not exist lists as empty.
    EXPECT_TRUE(KDir(at("nothing")).entryList(KDir::Files).empty());

    // The name holds a two-byte UTF-8 character. The listed path must equal the one built from
    // text and must open the same file.
    const KString accented = at("caf\xC3\xA9.txt");
    ASSERT_TRUE(KFile::writeFile(accented, "x"));
    bool found = false;
    for (const KString& path : KDir(root).entryPaths(KDir::Files))
        found = found || (path == accented && KFile::readFile(path) == KString("x"));
    EXPECT_TRUE(found);
}

TEST_F(FileTest, FolderAndFileListingsClassifyAsIsDirThroughLinks)
{
    // The folder's record of an entry's kind where it has one, and for links
    // the kind of what they name: a folder through a link is a folder, a
    // dangling link a file.
    ASSERT_TRUE(KFile::writeFile(at("file"), "1"));
    ASSERT_TRUE(KFile::writeFile(at(".hidden"), "2"));
    ASSERT_TRUE(KDir(root).mkdir("folder"));
    ASSERT_TRUE(KDir(root).mkdir(".hiddenFolder"));
    // The targets are relative, so the system resolves them against the folder that holds the
    // links. Nothing named "gone" is created.
    ASSERT_EQ(::symlink("folder", at("toFolder").toStdString().c_str()), 0);
    ASSERT_EQ(::symlink("file", at("toFile").toStdString().c_str()), 0);
    ASSERT_EQ(::symlink("gone", at("dangling").toStdString().c_str()), 0);
    const KDir dir(root);
    // One filter with the names it must list, written in sorted order because the listing is
    // sorted before the comparison.
    struct Row {
        unsigned filter;
        std::vector<KString> names;
    };
    const Row rows[] = {
        {KDir::Dirs | KDir::NoDotAndDotDot, {"folder", "toFolder"}},
        {KDir::Dirs | KDir::NoDotAndDotDot | KDir::Hidden, {".hiddenFolder", "folder", "toFolder"}},
        {KDir::Dirs, {".", "..", "folder", "toFolder"}},
        {KDir::Files, {"dangling", "file", "toFile"}},
        {KDir::Files | KDir::Hidden, {".hidden", "dangling", "file", "toFile"}},
    };
    for (const Row& row : rows) {
        const std::vector<KString> names = sorted(dir.entryList(row.filter));
        EXPECT_EQ(names, row.names) << row.filter;
        // Each filter has either Dirs or Files set, so the Dirs bit is the answer isDir must give
        // for each name in the row. For "dangling", listed under Files, it must be false.
        for (const KString& name : names)
            EXPECT_EQ(KFile::isDir(root + KString("/") + name), bool(row.filter & KDir::Dirs)) << name.toStdString();
    }
}

// Some names are written as two adjacent literals because a hexadecimal escape takes in all the
// hex digits that follow: in "\x80b" the b would become part of the escape.
TEST_F(FileTest, NamesThatAreNotUtf8GoBackToTheSystemUnchanged)
{
    // Names as the system may hold them: bytes of another encoding, stray
    // continuation bytes, forms strict UTF-8 refuses, and well-formed names
    // a text conversion could alter (a byte-order mark, a non-character).
    const std::vector<std::string> names = {
        "caf\xE9",
        "\xFF\xFE",
        "a\x80"
        "b",
        "\xED\xA0\x80",
        "\xC0\xAF",
        "\xF4\x90\x80\x80",
        "cut\xE2\x82",
        "\xEF\xBB\xBF"
        "bom",
        "\xEF\xB7\x90",
        "ok\xC3\xA9",
    };
    const std::string folder = KUrl::fileSystemRepresentation(root).toStdString();
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string path = folder + "/" + names[i];
        // The files are made with plain system calls, so their names hold exactly these bytes,
        // whatever KFile would do with them. O_EXCL makes a name that already exists an error.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << i;
        // Each file holds its own index, so reading it later proves which file a listed path
        // really opens. The first one holds "0".
        const std::string content = std::to_string(i);
        ASSERT_EQ(::write(fd, content.data(), content.size()), ssize_t(content.size()));
        ::close(fd);
    }
    std::vector<int> seen(names.size(), 0);
    for (const KString& path : KDir(root).entryPaths(KDir::Files)) {
        // Turns the listed name back into bytes, which must match an entry of names exactly; a
        // replaced or dropped byte would find none.
        const std::string bytes = KUrl::fileSystemRepresentation(KUrl::fileName(path)).toStdString();
        const auto it = std::find(names.begin(), names.end(), bytes);
        ASSERT_NE(it, names.end()) << "listed a name the folder does not hold";
        const size_t i = size_t(it - names.begin());
        ++seen[i];
        EXPECT_EQ(KFile::readFile(path).toStdString(), std::to_string(i)) << i;
        EXPECT_TRUE(KFile::exists(path)) << i;
    }
    // Every name must be listed exactly once: a skipped one would leave 0 and a repeated one would
    // give 2.
    EXPECT_EQ(seen, std::vector<int>(names.size(), 1));
}

TEST_F(FileTest, DirectoryPaths)
{
    // Paths are worked out as text here, so /a/b need not exist for ".." to lead to /a.
    KDir a("/a/b");
    a.cd("..");
    EXPECT_EQ(a.path().toStdString(), "/a");
    KDir top("/");
    // The root has no parent, so going up stays at "/".
    top.cdUp();
    EXPECT_EQ(top.path().toStdString(), "/");
    // A relative path has become absolute by the time it is read back, with the later step
    // appended to it.
    KDir relative("rel");
    relative.cd("x");
    EXPECT_TRUE(KDir::isAbsolutePath(relative.path()));
    EXPECT_TRUE(relative.path().endsWith(KString("/rel/x")));
    EXPECT_EQ(KDir::filePath("/a/", "b").toStdString(), "/a/b");
    // Creates the missing p and p/q on the way to the last folder.
    EXPECT_TRUE(KDir(root).mkpath("p/q/r"));
    EXPECT_TRUE(KFile::isDir(at("p/q/r")));
    EXPECT_TRUE(KDir(root).isReadable());
    EXPECT_FALSE(KDir(at("none")).isReadable());
    EXPECT_FALSE(KDir::homePath().isEmpty());
}

TEST_F(FileTest, CopyMoveRemoveAndTrash)
{
    ASSERT_TRUE(KDir(root).mkpath("tree/sub"));
    ASSERT_TRUE(KFile::writeFile(at("tree/sub/f"), "deep"));
    // Copying a folder takes everything below it along, here a file two levels down.
    EXPECT_TRUE(KFile::copy(at("tree"), at("copy")));
    EXPECT_EQ(KFile::readFile(at("copy/sub/f")).toStdString(), "deep");
    EXPECT_FALSE(KFile::copy(at("tree"), at("copy"))); // the target exists
    EXPECT_TRUE(KFile::move(at("copy"), at("moved")));
    EXPECT_FALSE(KFile::exists(at("copy")));
    EXPECT_FALSE(KFile::move(at("nothing"), at("else")));
    // Removes a folder that still has content; a second removal finds nothing and gives false.
    EXPECT_TRUE(KFile::remove(at("moved")));
    EXPECT_FALSE(KFile::exists(at("moved")));
    EXPECT_FALSE(KFile::remove(at("moved")));

    const std::string trashHome = root.toStdString() + "/data";
    const char* saved = std::getenv("XDG_DATA_HOME");
    // Copied before the variable changes, because setenv may invalidate what getenv returned.
    // After that, saved serves only to tell whether the variable was set.
    const std::string old = saved ? saved : "";
    // Points the trash into the scratch folder, so the test leaves the user's own trash alone.
    setenv("XDG_DATA_HOME", trashHome.c_str(), 1);
    // The second round trashes another file of the same name, which must not replace the first: it
    // is stored as "doomed file.2".
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(KFile::writeFile(at("doomed file"), "bye"));
        EXPECT_TRUE(KFile::moveToTrash(at("doomed file")));
        EXPECT_FALSE(KFile::exists(at("doomed file")));
    }
    const KString trash = KString::fromUtf8(trashHome + "/Trash");
    EXPECT_EQ(sorted(KDir(trash + KString("/files")).entryList(KDir::Files)),
        (std::vector<KString>{"doomed file", "doomed file.2"}));
    const std::string info = KFile::readFile(trash + KString("/info/doomed file.trashinfo")).toStdString();
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u);
    // The space in the path is written as %20, and the deletion date follows on the next line.
    EXPECT_NE(info.find("doomed%20file\nDeletionDate="), std::string::npos);
    EXPECT_FALSE(KFile::moveToTrash(at("never there")));
    if (saved)
        setenv("XDG_DATA_HOME", old.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

// Records the argument lists instead of starting programs. Five requests give three calls, as the
// first and the last are refused. Characters that mean something to a shell, such as ; and $(x),
// must arrive unchanged inside a single argument.
TEST(Launcher, OpensWithoutAShell)
{
    std::vector<std::vector<std::string>> calls;
    Platform::Launcher::setLaunchFunction([&calls](const std::vector<std::string>& arguments) {
        calls.push_back(arguments);
        return true;
    });
    KUrl::openExternally("https://example.org/a?b=c;rm -rf x"); // not a URL: refused
    KUrl::openExternally("https://example.org/a?b=$(x)");
    // A path, unlike a URL, may contain spaces, so this is passed on whole.
    KUrl::openFile("/tmp/a file; echo");
    // Showing a file opens the folder that contains it, here /tmp/dir.
    KUrl::revealInFinder("/tmp/dir/f.txt");
    KUrl::openExternally("-x");
    // The function holds a reference to calls, so it is taken out before calls goes out of scope.
    Platform::Launcher::setLaunchFunction({});
    // Stops the test on a wrong count, since the lines below index into the list.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"xdg-open", "https://example.org/a?b=$(x)"}));
    EXPECT_EQ(calls[1], (std::vector<std::string>{"xdg-open", "/tmp/a file; echo"}));
    EXPECT_EQ(calls[2], (std::vector<std::string>{"xdg-open", "/tmp/dir"}));
}

TEST_F(FileTest, UserFoldersAndTheTextEditor)
{
    const std::string config = root.toStdString() + "/config";
    const std::string home = root.toStdString() + "/home";
    ASSERT_TRUE(KDir::makePath(KString::fromUtf8(config)));
    ASSERT_TRUE(KDir::makePath(KString::fromUtf8(home)));
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    const char* savedHome = std::getenv("HOME");
    // The old values are kept as copies, since the pointers may not survive the setenv calls
    // below.
    const std::string oldConfig = savedConfig ? savedConfig : "";
    const std::string oldHome = savedHome ? savedHome : "";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("HOME", home.c_str(), 1);

    EXPECT_EQ(KDir::desktopPath().toStdString(), home); // no Desktop folder: the home folder
    ASSERT_TRUE(KDir::makePath(KString::fromUtf8(home + "/Desktop")));
    EXPECT_EQ(KDir::desktopPath().toStdString(), home + "/Desktop");
    // The configured folder wins over the existing Desktop folder, with $HOME replaced by the home
    // path. Schreibtisch is never created, so the setting is returned without the folder having to
    // exist. The new setting also shows that an earlier answer is not kept.
    ASSERT_TRUE(KFile::writeFile(KString::fromUtf8(config + "/user-dirs.dirs"),
        "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOCUMENTS_DIR=\"/docs\"\n"));
    EXPECT_EQ(KDir::desktopPath().toStdString(), home + "/Schreibtisch");
    EXPECT_EQ(KDir::documentsPath().toStdString(), "/docs");
    // A folder name from the system goes back to it unchanged, also when it
    // is not ASCII or not UTF-8.
    ASSERT_TRUE(
        KFile::writeFile(KString::fromUtf8(config + "/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"/docs\xC3\xBC\xFF\"\n"));
    // The name mixes a valid two-byte UTF-8 character with \xFF, which is never valid in UTF-8.
    // Both must come back as the same bytes.
    EXPECT_EQ(KUrl::fileSystemRepresentation(KDir::documentsPath()).toStdString(), "/docs\xC3\xBC\xFF");

    std::vector<std::vector<std::string>> calls;
    Platform::Launcher::setLaunchFunction([&calls](const std::vector<std::string>& arguments) {
        calls.push_back(arguments);
        return true;
    });
    // Two entries are there to be passed over: one in the wrong section, and one whose key merely
    // begins with text/plain. The first name in the matching list is taken and loses its ending,
    // so editor.desktop becomes "editor".
    ASSERT_TRUE(KFile::writeFile(KString::fromUtf8(config + "/mimeapps.list"),
        "[Added Associations]\ntext/plain=wrong.desktop;\n"
        "[Default Applications]\ntext/plainish=no.desktop\ntext/plain=editor.desktop;other.desktop;\n"));
    KUrl::openInTextEditor("/tmp/notes.txt");
    Platform::Launcher::setLaunchFunction({});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"gtk-launch", "editor", "/tmp/notes.txt"}));

    setenv("HOME", oldHome.c_str(), 1);
    if (savedConfig)
        setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}
