// The names the project sheets propose, the question before closing every
// project, and saving a project in the order that keeps the user's folder:
// copy beside it, then trash it and put the copy in its place.
#include "ide/project/drives/ide_drive.h"
#include "ide/shell/kivo_ide.h"
#include "ide/shell/kivo_project_list.h"
#include "support/ide_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string utf8(const KString& text)
{
    return text.toUtf8().toStdString();
}

// The first free name: the name, then " 2", " 3"; with an extension every
// proposal ends with it and the test for a taken name uses the whole name.
TEST(ProjectOperations, TheProposedNameIsTheFirstFreeOneInTheFolder)
{
    const std::string folder = IdeTest::scratch("unique-names");
    const KString where = KString::fromUtf8(folder);
    const KString name = KString::fromLiteral("Kivo Project");
    const KString app = KString::fromLiteral("app");
    EXPECT_EQ(utf8(KivoProjectList::uniqueFileName(where, name, KString())), "Kivo Project");
    EXPECT_EQ(utf8(KivoProjectList::uniqueFileName(where, name, app)), "Kivo Project.app");
    std::filesystem::create_directory(folder + "/Kivo Project");
    EXPECT_EQ(utf8(KivoProjectList::uniqueFileName(where, name, KString())), "Kivo Project 2");
    // The folder without the extension does not take the name with it.
    EXPECT_EQ(utf8(KivoProjectList::uniqueFileName(where, name, app)), "Kivo Project.app");
    IdeTest::writeFile(folder + "/Kivo Project 2", "");
    IdeTest::writeFile(folder + "/Kivo Project.app", "");
    EXPECT_EQ(utf8(KivoProjectList::uniqueFileName(where, name, KString())), "Kivo Project 3");
    EXPECT_EQ(utf8(KivoProjectList::uniqueFileName(where, name, app)), "Kivo Project 2.app");
    // A dangling link takes its name too.
    std::filesystem::create_symlink(folder + "/missing", folder + "/Kivo Project 3");
    EXPECT_EQ(utf8(KivoProjectList::uniqueFileName(where, name, KString())), "Kivo Project 4");
}

// Another user's view (uid 65534, which a run as root changes to in a child
// process): a project whose App.kivo it cannot read does not open, and a new
// project cannot be made in a folder it cannot write; each says why.
TEST(ProjectOperations, UnreadableAndReadOnlyFoldersSayWhy)
{
    const std::string folder = IdeTest::scratch("permissions");
    IdeTest::writeFile(folder + "/locked/App.kivo", "Item { }\n");
    std::filesystem::create_directories(folder + "/readonly");
    ASSERT_EQ(::chmod((folder + "/locked/App.kivo").c_str(), 0), 0);
    ASSERT_EQ(::chmod((folder + "/readonly").c_str(), 0555), 0);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only the failing paths run here: they touch no preferences.
        ::close(out[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        KivoProjectList list;
        const KResult<void> opened = list.openProject(KString::fromUtf8(folder + "/locked"));
        const KResult<void> made = list.createProject(KString::fromUtf8(folder + "/readonly/New"));
        const std::string text = (opened ? std::string("opened") : utf8(opened.error().message())) + "\n" +
            (made ? std::string("made") : utf8(made.error().message())) + "\n";
        const bool written = ::write(out[1], text.data(), text.size()) == ssize_t(text.size());
        ::_exit(written ? 0 : 3);
    }
    ::close(out[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    ::close(out[0]);
    int status = -1;
    ::waitpid(child, &status, 0);
    ::chmod((folder + "/locked/App.kivo").c_str(), 0644);
    ::chmod((folder + "/readonly").c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(text,
        "Cannot open " + folder +
            "/locked/App.kivo: Permission denied\n"
            "Could not create project\n");
}

TEST(ProjectOperations, TheCloseAllQuestionCountsTheOpenProjects)
{
    const struct {
        size_t count;
        const char* question;
    } cases[] = {
        {0, "Are you sure you want to close the 0 open projects?"},
        {1, "Are you sure you want to close the 1 open project?"},
        {3, "Are you sure you want to close the 3 open projects?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8(KivoIDE::closeAllQuestion(c.count)), c.question) << c.count;
}

// The copy lands in a hidden sibling with every file and folder, the
// "__kivo_" entries left out with flag 2 and the record marked with flag 4;
// the destination is untouched until the copy replaces it, and what it held
// goes to the Trash.
TEST(ProjectOperations, ASavedProjectIsCopiedBesideThenReplacesTheDestination)
{
    const std::string root = IdeTest::scratch("save-to-disk");
    IdeTest::writeFile(root + "/source/App.kivo", "Item { }\n");
    IdeTest::writeFile(root + "/source/pages/Face.kivo", "Text { }\n");
    IdeTest::writeFile(root + "/source/.hidden", "kept\n");
    IdeTest::writeFile(root + "/source/__kivo_build/cache", "dropped\n");
    IdeTest::writeFile(root + "/Keep/mine.txt", "the user's\n");
    const std::string previous = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);

    const FS::Path source(KivoIDEDrive::shared(), KString::fromUtf8(root + "/source"));
    const KString destination = KString::fromUtf8(root + "/Keep");
    KResult<KString> copied = KivoProjectList::copyToSibling(
        source, destination, KivoProjectList::SkipKivoEntries | KivoProjectList::MarkCopy);
    ASSERT_TRUE(copied) << utf8(copied.error().message());
    const std::string copy = utf8(copied.value());
    EXPECT_EQ(std::filesystem::path(copy).parent_path().string(), root);
    EXPECT_EQ(std::filesystem::path(copy).filename().string().rfind(".Keep.copy-", 0), 0u) << copy;
    EXPECT_EQ(IdeTest::readFile(copy + "/pages/Face.kivo"), "Text { }\n");
    EXPECT_EQ(IdeTest::readFile(copy + "/.hidden"), "kept\n");
    EXPECT_FALSE(std::filesystem::exists(copy + "/__kivo_build"));
    EXPECT_EQ(IdeTest::readFile(copy + "/project.kivometa"), "copied: true\n");
    EXPECT_EQ(IdeTest::readFile(root + "/Keep/mine.txt"), "the user's\n");

    ASSERT_TRUE(KivoProjectList::replaceWithCopy(copied.value(), destination));
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_EQ(IdeTest::readFile(root + "/Keep/App.kivo"), "Item { }\n");
    EXPECT_FALSE(std::filesystem::exists(root + "/Keep/mine.txt"));
    EXPECT_EQ(IdeTest::readFile(root + "/data/Trash/files/Keep/mine.txt"), "the user's\n");

    // A source that is no folder copies nothing and leaves nothing behind.
    const size_t entries =
        size_t(std::distance(std::filesystem::directory_iterator(root), std::filesystem::directory_iterator()));
    EXPECT_FALSE(KivoProjectList::copyToSibling(
        FS::Path(KivoIDEDrive::shared(), KString::fromUtf8(root + "/missing")), destination, 0));
    EXPECT_EQ(size_t(std::distance(std::filesystem::directory_iterator(root), std::filesystem::directory_iterator())),
        entries);
    EXPECT_EQ(IdeTest::readFile(root + "/Keep/App.kivo"), "Item { }\n");
    if (previous.empty())
        ::unsetenv("XDG_DATA_HOME");
    else
        ::setenv("XDG_DATA_HOME", previous.c_str(), 1);
}

} // namespace
