// What the build and type managers see of the project list: the component
// files of the current project in tree order on the project's own drive,
// and a new announcement when a file comes or goes.
#include "core/eventloop/event_loop.h"
#include "core/settings/ksettings.h"
#include "core/settings/platform/preferences_store.h"
#include "ide/project/drives/ide_drive.h"
#include "ide/shell/kivo_project_list.h"
#include "ide/shell/project_list_source.h"
#include "support/ide_test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using IdeTest::k;
using IdeTest::s;

namespace {

class ProjectListSource : public testing::Test {
protected:
    void SetUp() override
    {
        EventLoop::initMainLoop();
        folder = IdeTest::scratch(
            std::string("project_list_source_") + testing::UnitTest::GetInstance()->current_test_info()->name());
        // The list keeps its current project in the test's own preferences.
        const char* old = std::getenv("XDG_CONFIG_HOME");
        hadConfig = old != nullptr;
        oldConfig = old ? old : "";
        setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
        KSettings::setApplicationId(k("io.kivo.source-test" + std::to_string(getpid())));
    }
    void TearDown() override
    {
        Platform::PreferencesStore::flush();
        KSettings::setApplicationId(KString());
        if (hadConfig)
            setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    std::vector<std::string> relative(const std::vector<FS::Path>& paths, const std::string& root)
    {
        std::vector<std::string> names;
        for (const FS::Path& path : paths)
            names.push_back(s(path.path()).substr(root.size() + 1));
        return names;
    }
    std::string folder;
    bool hadConfig = false;
    std::string oldConfig;
};

// Sub-folders come before a folder's files, each in name order; state
// files, the project's own files, hidden and "__kivo_" entries and links
// are left out.
TEST_F(ProjectListSource, ListsTheComponentFilesInTreeOrder)
{
    const std::string root = folder + "/app";
    for (const char* file : {"App.kivo", "App.states.kivo", "Card.kivo", "project.style.kivo", "notes.txt",
             "b/Row.kivo", "a/Zed.kivo", "a/deep/Leaf.kivo", ".hidden/Secret.kivo", "__kivo_builtin__/X.kivo"})
        IdeTest::writeFile(root + "/" + file, "Item { }\n");
    std::filesystem::create_directory_symlink(root + "/a", root + "/link");
    std::vector<std::string> listed;
    for (const KString& path : KivoProjectListSource::listComponentFiles(k(root)))
        listed.push_back(s(path).substr(root.size() + 1));
    EXPECT_EQ(
        listed, (std::vector<std::string>{"a/deep/Leaf.kivo", "a/Zed.kivo", "b/Row.kivo", "App.kivo", "Card.kivo"}));
    EXPECT_TRUE(KivoProjectListSource::listComponentFiles(k(folder + "/missing")).empty());
}

// The current project's folder and file are on one project drive, kept
// when the project becomes current again; a file outside it stays on the
// local disk's drive. A new component file is announced once the watch
// reports it.
TEST_F(ProjectListSource, FollowsTheCurrentProjectAndItsFiles)
{
    const std::string one = folder + "/one";
    const std::string two = folder + "/two";
    IdeTest::writeFile(one + "/App.kivo", "Item { }\n");
    IdeTest::writeFile(two + "/App.kivo", "Item { }\n");
    // A disk drive of the test's own: its watcher runs whatever other
    // tests did to the shared one.
    KivoIDEDrive* disk = new KivoIDEDrive();
    KivoProjectList list;
    KivoProjectListSource source(&list, disk);
    int projects = 0;
    int files = 0;
    source.currentProjectChanged.connect([&] { ++projects; });
    source.filesChanged.connect([&] { ++files; });
    EXPECT_TRUE(source.currentProjectRoot().isNull());

    ASSERT_TRUE(list.openProject(k(one)));
    EXPECT_EQ(projects, 1);
    const FS::Path root = source.currentProjectRoot();
    ASSERT_FALSE(root.isNull());
    EXPECT_EQ(s(root.path()), one);
    EXPECT_NE(root.drive(), static_cast<FS::Drive*>(disk));
    EXPECT_EQ(source.currentFile(), FS::Path(root.drive(), k(one + "/App.kivo")));
    EXPECT_EQ(relative(source.componentFiles(), one), std::vector<std::string>{"App.kivo"});
    EXPECT_EQ(source.pathFor(k(two + "/App.kivo")).drive(), static_cast<FS::Drive*>(disk));

    ASSERT_TRUE(list.openProject(k(two)));
    ASSERT_TRUE(list.openProject(k(one)));
    EXPECT_EQ(projects, 3);
    EXPECT_EQ(source.currentProjectRoot().drive(), root.drive());

    // Once the watcher thread has taken the watch, a new file is reported.
    disk->watcher()->runOnThread([](KivoFileWatcher*) {});
    IdeTest::writeFile(one + "/Card.kivo", "Item { }\n");
    EXPECT_TRUE(IdeTest::spinUntil([&] { return files > 0; }, 20000));
    EXPECT_EQ(relative(source.componentFiles(), one), (std::vector<std::string>{"App.kivo", "Card.kivo"}));
    list.closeProjects();
    EXPECT_TRUE(source.currentProjectRoot().isNull());
    EXPECT_TRUE(source.componentFiles().empty());
    disk->release();
}

} // namespace
