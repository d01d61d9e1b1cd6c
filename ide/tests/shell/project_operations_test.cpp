// The names the project sheets propose and the question before closing
// every project.
#include "ide/shell/kivo_ide.h"
#include "ide/shell/kivo_project_list.h"
#include "support/ide_test_support.h"

#include <gtest/gtest.h>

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

} // namespace
