/*
 * Builds small zip archives in a scratch folder, unpacks them with KZip and compares the resulting
 * files, permissions, messages and error codes with what was packed. KZip is called in two forms:
 * extract and extractData return a bool, while tryExtract and tryExtractData return a KResult and
 * stay silent on stderr. Steps inside a test build on each other: archives and folders made early
 * are unpacked again later, so their order matters.
 */
#include "core/file/kdir.h"
#include "core/file/kfile.h"
#include "core/file/kzip.h"

#include "support/result_check.h"
#include "support/scratch_folder.h"
#include "support/zip_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// SetUp runs before each test, and its failed ASSERT skips the test body. Without that stop an
// empty root would turn at("a.zip") into "/a.zip", outside the scratch folder.
class ZipTest : public testing::Test {
protected:
    void SetUp() override
    {
        root = KivoTest::scratchFolder();
        ASSERT_FALSE(root.empty());
    }
    KString at(const std::string& name) const { return KString::fromUtf8(root + "/" + name); }
    std::string root;
};

// Unix file type bits. A zip entry keeps the Unix mode in the upper 16 bits of its external
// attributes, hence the shift: (0100000 | 0644) << 16 is 0x81A40000.
constexpr unsigned long kRegular = 0100000ul;
constexpr unsigned long kFolder = 0040000ul;

} // namespace

TEST_F(ZipTest, ExtractsFoldersFilesAndModes)
{
    // The names that climb out or are absolute stand before last.txt, so finding last.txt shows
    // that they are skipped without ending the unpacking, and extract still returns true.
    ASSERT_TRUE(KivoTest::writeZip(root + "/a.zip",
        {
            {"a/", "", (kFolder | 0755) << 16},
            {"a/b.txt", "bee", (kRegular | 0644) << 16},
            {"c.sh", "#!/bin/sh\n", (kRegular | 04755) << 16},
            {"dir\\sub\\f.txt", "windows", 0},
            {"x/y/z.txt", "deep", 0},
            {"../escape.txt", "no", 0},
            {"/tmp/kivo-absolute-entry", "no", 0},
            {"a/../../up.txt", "no", 0},
            {"last.txt", "last", 0},
        }));
    ASSERT_TRUE(KZip::extract(at("a.zip"), at("out")));
    EXPECT_EQ(KFile::readFile(at("out/a/b.txt")).toStdString(), "bee");
    // The backslashes in the entry name became folder separators.
    EXPECT_EQ(KFile::readFile(at("out/dir/sub/f.txt")).toStdString(), "windows");
    EXPECT_EQ(KFile::readFile(at("out/x/y/z.txt")).toStdString(), "deep");
    EXPECT_EQ(KFile::readFile(at("out/last.txt")).toStdString(), "last");
    // Seen from out, "../escape.txt" and "a/../../up.txt" would both land directly in root, which
    // is where these two checks look.
    EXPECT_FALSE(KFile::exists(at("escape.txt")));
    EXPECT_FALSE(KFile::exists(at("up.txt")));
    EXPECT_FALSE(KFile::exists("/tmp/kivo-absolute-entry"));
    struct stat info;
    ASSERT_TRUE(KFile::stat(at("out/c.sh"), &info));
    // The mask 07777 keeps the setuid bit visible, so a mode taken over unchanged would show up as
    // 04755 here.
    EXPECT_EQ(info.st_mode & 07777, 0755u); // executable, but never setuid
}

TEST_F(ZipTest, NamesThatAreNotUtf8KeepTheirBytes)
{
    // Zippers store names as bytes; these folder and file names are not UTF-8.
    const std::vector<KivoTest::ZipEntry> entries = {
        {"caf\xE9/f.txt", "latin", 0},
        {"\xFF\xFE/sub\x80/\x80.txt", "stray", 0},
        {"ok\xC3\xA9/n\xE9.txt", "mixed", 0},
    };
    ASSERT_TRUE(KivoTest::writeZip(root + "/n.zip", entries));
    ASSERT_TRUE(KZip::extract(at("n.zip"), at("out")));
    // Opening with the raw bytes of the name, without going through KFile, proves that the name on
    // disk matches the archive byte for byte.
    for (const KivoTest::ZipEntry& entry : entries) {
        std::string content(16, '\0');
        const int fd = ::open((root + "/out/" + entry.name).c_str(), O_RDONLY);
        ASSERT_GE(fd, 0) << entry.data;
        // read returns -1 on failure. Clamping to 0 first keeps the cast to size_t from asking for
        // an enormous string; the comparison then fails normally.
        content.resize(size_t(std::max<ssize_t>(0, ::read(fd, content.data(), content.size()))));
        ::close(fd);
        EXPECT_EQ(content, entry.data);
    }
    // What a listing names opens again.
    std::vector<std::string> found;
    std::vector<KString> folders = KDir(at("out")).entryPaths(KDir::Dirs);
    // Walks the tree with a stack, using only paths that KDir itself returned, so a name damaged
    // on its way through KString would fail to open or go missing from found.
    while (!folders.empty()) {
        const KString folder = folders.back();
        folders.pop_back();
        for (const KString& sub : KDir(folder).entryPaths(KDir::Dirs))
            folders.push_back(sub);
        for (const KString& file : KDir(folder).entryPaths(KDir::Files))
            found.push_back(KFile::readFile(file).toStdString());
    }
    // The order of the walk depends on the directory listing, so the contents are sorted before
    // they are compared.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"latin", "mixed", "stray"}));
}

TEST_F(ZipTest, FailuresAreReported)
{
    testing::internal::CaptureStderr();
    EXPECT_FALSE(KZip::extract(at("missing.zip"), at("out")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "failed to open zip file\n");

    // minizip refuses an archive without entries when it opens it.
    ASSERT_TRUE(KivoTest::writeZip(root + "/empty.zip", {}));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(KZip::extract(at("empty.zip"), at("out")));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("failed to open"), std::string::npos);

    // An entry whose target is taken by a folder cannot be written: false,
    // while the other entries are still unpacked.
    ASSERT_TRUE(KDir::makePath(at("busy/blocked")));
    // "blocked" comes first, so fine.txt can only appear if unpacking goes on after the failed
    // entry.
    ASSERT_TRUE(KivoTest::writeZip(root + "/b.zip", {{"blocked", "x", 0}, {"fine.txt", "ok", 0}}));
    EXPECT_FALSE(KZip::extract(at("b.zip"), at("busy")));
    EXPECT_EQ(KFile::readFile(at("busy/fine.txt")).toStdString(), "ok");

    // The result form prints nothing and says what failed first.
    testing::internal::CaptureStderr();
    const KResult<void> missing = KZip::tryExtract(at("missing.zip"), at("out"));
    const KResult<void> empty = KZip::tryExtract(at("empty.zip"), at("out"));
    const KResult<void> blocked = KZip::tryExtract(at("b.zip"), at("busy"));
    const KString zipBytes = KFile::readFile(at("b.zip"));
    // The end record of a zip takes at least 22 bytes, so dropping the last 10 leaves it
    // incomplete.
    ASSERT_TRUE(KFile::writeFile(at("cut.zip"), zipBytes.left(zipBytes.length() - 10)));
    const KResult<void> cut = KZip::tryExtract(at("cut.zip"), at("cut"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // This is an ASSERT because the next line calls error(), which needs a failed result.
    ASSERT_EQ(KivoTest::failureCode(missing), KErrorCode::NotFound);
    EXPECT_EQ(missing.error().message().toStdString(), "failed to open zip file");
    EXPECT_EQ(KivoTest::failureCode(empty), KErrorCode::Corrupt);
    ASSERT_EQ(KivoTest::failureCode(blocked), KErrorCode::Io);
    EXPECT_EQ(blocked.error().message().toStdString(), "zip: cannot write blocked");
    EXPECT_EQ(KivoTest::failureCode(cut), KErrorCode::Corrupt);
    // The same archive unpacks into a new folder, so the Io failure above came from the folder in
    // the way and not from b.zip.
    EXPECT_TRUE(KZip::tryExtract(at("b.zip"), at("fresh")).ok());
}

TEST_F(ZipTest, ExtractDataReplacesOnlyWhenComplete)
{
    ASSERT_TRUE(KivoTest::writeZip(root + "/t.zip", {{"inner/file.txt", "new", 0}}));
    const KString bytes = KFile::readFile(at("t.zip"));
    ASSERT_TRUE(KDir::makePath(at("dest/app")));
    ASSERT_TRUE(KFile::writeFile(at("dest/app/old.txt"), "old"));

    // A corrupt archive leaves the old content and no temporary files.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(KZip::extractData(KString("not a zip"), at("dest"), "app"));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(KFile::readFile(at("dest/app/old.txt")).toStdString(), "old");
    // An exact match on the listing also catches a temporary file or folder left beside app.
    EXPECT_EQ(KDir(at("dest")).entryList(KDir::Dirs | KDir::Files | KDir::NoDotAndDotDot), std::vector<KString>{"app"});

    ASSERT_TRUE(KZip::extractData(bytes, at("dest"), "app"));
    EXPECT_EQ(KFile::readFile(at("dest/app/inner/file.txt")).toStdString(), "new");
    // The folder is replaced as a whole and not merged: old.txt is gone although the archive never
    // mentions it.
    EXPECT_FALSE(KFile::exists(at("dest/app/old.txt")));
    EXPECT_EQ(KDir(at("dest")).entryList(KDir::Dirs | KDir::Files | KDir::NoDotAndDotDot), std::vector<KString>{"app"});
    EXPECT_FALSE(KZip::extractData(KString(), at("dest"), "app"));
    EXPECT_FALSE(KZip::extractData(bytes, at("dest"), "../x"));

    testing::internal::CaptureStderr();
    EXPECT_EQ(
        KivoTest::failureCode(KZip::tryExtractData(KString("not a zip"), at("dest"), "app")), KErrorCode::Corrupt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The archive bytes are valid here, so the error can only come from the folder name, which
    // would leave dest.
    EXPECT_EQ(KivoTest::failureCode(KZip::tryExtractData(bytes, at("dest"), "../x")), KErrorCode::InvalidArgument);
    // "again" does not exist yet: replacing an earlier folder is not a precondition.
    EXPECT_TRUE(KZip::tryExtractData(bytes, at("dest"), "again").ok());
    EXPECT_EQ(KFile::readFile(at("dest/again/inner/file.txt")).toStdString(), "new");
}
