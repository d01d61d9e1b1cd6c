/*
 * Checks how StandardPaths derives the application support, documents and kivo folders. The
 * functions ending in For take the environment values as arguments and can be tested with made-up
 * paths; the last test sets the real environment variable and looks at the disk.
 */
#include "core/file/platform/standard_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {
// With KIVO_TEST_TMP set, repeated calls return the same folder, so files from one test are still
// there in the next; otherwise each call makes a new one.
std::string scratchFolder()
{
    const char* tmp = getenv("KIVO_TEST_TMP");
    std::string base;
    if (tmp && *tmp) {
        base = std::string(tmp) + "/paths";
        mkdir(tmp, 0700);
        mkdir(base.c_str(), 0700);
    } else {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
        char pattern[] = "/tmp/kivo-paths-XXXXXX";
        base = mkdtemp(pattern);
    }
    return base;
}
} // namespace

TEST(StandardPathsTest, FoldersFollowTheXdgVariables)
{
    EXPECT_EQ(StandardPaths::applicationSupportPathFor("/data/home", "/home/u"), KString("/data/home/kivo"));
    EXPECT_EQ(StandardPaths::applicationSupportPathFor(nullptr, "/home/u"), KString("/home/u/.local/share/kivo"));
    // A relative XDG value is ignored.
    EXPECT_EQ(StandardPaths::applicationSupportPathFor("rel", "/home/u/"), KString("/home/u/.local/share/kivo"));
    EXPECT_EQ(StandardPaths::documentsPathFor("/nowhere", "/home/u"), KString("/home/u/Documents"));

    std::string config = scratchFolder();
    {
        std::ofstream dirs(config + "/user-dirs.dirs");
        dirs << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papiers\"\n";
    }
    EXPECT_EQ(StandardPaths::documentsPathFor(config.c_str(), "/home/u"), KString("/home/u/Papiers"));
    {
        std::ofstream dirs(config + "/user-dirs.dirs");
        // An entry that names the home folder itself counts as unset, giving the default
        // Documents.
        dirs << "XDG_DOCUMENTS_DIR=\"$HOME/\"\n";
    }
    EXPECT_EQ(StandardPaths::documentsPathFor(config.c_str(), "/home/u"), KString("/home/u/Documents"));
}

TEST(StandardPathsTest, KivoFolderSitsBesideTheExecutablesFolder)
{
    EXPECT_EQ(StandardPaths::kivoFolderPathFor(KString("/Applications/X.app/Contents/MacOS")),
        KString("/Applications/X.app/Contents/kivo"));
    // "//" shrinks to one slash, "." is dropped and "c/.." cancels out, leaving /a/b/d.
    EXPECT_EQ(StandardPaths::cleanPath(KString("/a//b/./c/../d")), KString("/a/b/d"));
    EXPECT_EQ(StandardPaths::cleanPath(KString("/../x")), KString("/x"));

    KString file = StandardPaths::kivoFolderFile(KString("a.txt"));
    ASSERT_GT(file.length(), 0);
    // The returned string counts a terminating zero in its length, so it is cut off before the
    // text is compared.
    EXPECT_EQ(file.at(file.length() - 1).ucs, 0);
    KString text = file.left(file.length() - 1);
    EXPECT_TRUE(text.endsWith(KString("/kivo/a.txt")));
    EXPECT_EQ(text, StandardPaths::kivoFolderPath() + KString("/a.txt"));
}

TEST(StandardPathsTest, FilesJoinWithOneSeparatorInUtf8)
{
    // The folder is made on first use: point it into the scratch folder.
    const std::string data = scratchFolder() + "/data";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    KString name = KString::fromUtf16(u"caf\u00e9 \u20ac.db");
    KString file = StandardPaths::documentsFile(name);
    // Built with an explicit length, since the trailing zero is part of the expected bytes.
    std::string bytes(file.constData(), size_t(file.length()));
    EXPECT_EQ(bytes,
        (StandardPaths::documentsPath() + KString("/")).toStdString() + "caf\xC3\xA9 \xE2\x82\xAC.db" +
            std::string(1, '\0'));
    KString support = StandardPaths::applicationSupportPath();
    EXPECT_EQ(support, KString::fromUtf8(data + "/kivo"));
    struct stat info { };
    EXPECT_EQ(stat(support.toStdString().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}
