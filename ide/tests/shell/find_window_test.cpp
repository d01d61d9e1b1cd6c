// The main window's overlays in the running environment, under Xvfb with
// keys typed by xdotool: the find bar (Ctrl+F, its count, Return, Escape),
// the quick open (Ctrl+O, a fuzzy abbreviation, Return opens the file) and
// the quick switch (Alt+Tab shows the recent files, releasing Alt opens the
// selected one). openbox runs without key bindings of its own, so Alt+Tab
// reaches the environment.
#include "support/gl_pixel_target.h"
#include "support/ide_test_support.h"
#include "support/window_pictures.h"
#include "support/window_test_support.h"
#include "support/xvfb_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using KivoTest::TestProcess;
using KivoTest::XvfbServer;

class OverlayWindow : public testing::Test {
protected:
    void SetUp() override
    {
        if (KivoTest::x11TestsDisabled())
            GTEST_SKIP() << "KIVO_NO_X11=1";
        XvfbServer::Options options = XvfbServer::windowTestOptions(true);
        options.windowManagerKeys = false;
        server = std::make_unique<XvfbServer>(options);
        ASSERT_TRUE(server->running()) << server->error();
        const char* base = std::getenv("KIVO_TEST_TMP");
        folder = std::string(base && *base ? base : "/tmp") + "/overlays-" +
            testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // A socket's path is limited to 107 bytes: the instance socket's
        // folder is made under /tmp.
        char run[] = "/tmp/kivo-run-XXXXXX";
        ASSERT_NE(::mkdtemp(run), nullptr);
        runFolder = run;
        project = folder + "/shop";
        IdeTest::writeFile(project + "/App.kivo", "Item {\n    // xAbyab\n    width: 375\n}\n");
        IdeTest::writeFile(project + "/pages/HomePage.kivo", "Item {\n    // the home page\n}\n");
        IdeTest::writeFile(project + "/pages/Settings.kivo", "Item {\n    // settings\n}\n");
    }
    void TearDown() override
    {
        if (kivo) {
            kivo->signal(SIGTERM);
            kivo->wait(20000);
        }
        if (!runFolder.empty())
            std::filesystem::remove_all(runFolder);
    }

    // The environment over the checkout's interface module with the project
    // open; its window focused.
    void start()
    {
        const std::vector<std::string> argv = {KIVO_EXECUTABLE, "-open", project};
        kivo = std::make_unique<TestProcess>(argv, server->display(),
            std::vector<std::string>{"LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=llvmpipe",
                "MESA_SHADER_CACHE_DISABLE=true", "XDG_CONFIG_HOME=" + folder + "/config",
                "XDG_DATA_HOME=" + folder + "/data", "XDG_CACHE_HOME=" + folder + "/cache",
                "XDG_RUNTIME_DIR=" + runFolder, "KIVO_TEST_REPORT=1",
                std::string("KIVO_SOURCE_ROOT=") + KIVO_CHECKOUT_DIR + "/"});
        ASSERT_EQ(kivo->waitForLine("editor ", 30000), "editor codeEditor " + project + "/App.kivo") << all();
        ASSERT_TRUE(kivo->sawLine("painted", 30000)) << all();
        id = findWindow("Kivo Darove");
        ASSERT_FALSE(id.empty()) << all();
        ASSERT_TRUE(tool({"xdotool", "windowfocus", "--sync", id}));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    bool tool(const std::vector<std::string>& argv) { return KivoTest::runTool(argv, server->display()); }
    bool keys(const std::string& names) { return tool({"xdotool", "key", "--delay", "80", names}); }
    bool type(const std::string& text) { return tool({"xdotool", "type", "--delay", "80", text}); }

    std::string findWindow(const std::string& title)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            std::string text;
            const std::string line =
                "DISPLAY=" + server->display() + " xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null";
            if (std::FILE* pipe = popen(line.c_str(), "r")) {
                char buffer[128];
                if (std::fgets(buffer, sizeof buffer, pipe))
                    text = buffer;
                pclose(pipe);
            }
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            if (!text.empty())
                return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return {};
    }

    // The window's pixels once they stop changing; a search's results come
    // from a worker, so the picture is read again until it matches or 10 s
    // have passed.
    testing::AssertionResult looksLike(const std::string& golden)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return KivoTest::showsGolden([&] { return KivoTest::grabStableWindow(server->display(), id); }, golden, 1);
    }

    std::string all()
    {
        std::string text;
        for (const std::string& line : kivo->lines())
            text += line + "\n";
        return text + kivo->errorOutput();
    }

    std::unique_ptr<XvfbServer> server;
    std::unique_ptr<TestProcess> kivo;
    std::string folder;
    std::string runFolder;
    std::string project;
    std::string id;
};

// Ctrl+F opens the bar; "ab" in a file holding xAbyab reads "1 of 2" with
// the first match selected; Return goes on to the second; Escape closes
// the bar and clears bit 0 of the preview flags again.
TEST_F(OverlayWindow, FindBarCountsMatchesInTheOpenFile)
{
    start();
    ASSERT_TRUE(keys("ctrl+f"));
    ASSERT_TRUE(kivo->sawLine("find open")) << all();
    EXPECT_TRUE(kivo->sawLine("deploy flags 1")) << all();
    ASSERT_TRUE(type("ab"));
    EXPECT_TRUE(looksLike("overlays-find-first"));
    ASSERT_TRUE(keys("Return"));
    EXPECT_TRUE(looksLike("overlays-find-second"));
    ASSERT_TRUE(keys("Escape"));
    EXPECT_TRUE(kivo->sawLine("find closed")) << all();
    EXPECT_TRUE(kivo->sawLine("deploy flags 0")) << all();
}

// Ctrl+O shows the quick open; "hmpg" lists pages/HomePage.kivo by its
// word starts; Return opens it and hides the panel.
TEST_F(OverlayWindow, QuickOpenFindsAFileByAnAbbreviation)
{
    start();
    ASSERT_TRUE(keys("ctrl+o"));
    ASSERT_TRUE(kivo->sawLine("quick open shown")) << all();
    ASSERT_TRUE(type("hmpg"));
    EXPECT_TRUE(looksLike("overlays-quick-open"));
    ASSERT_TRUE(keys("Return"));
    EXPECT_EQ(kivo->waitForLine("editor "), "editor codeEditor " + project + "/pages/HomePage.kivo") << all();
}

// After App, HomePage and Settings were opened, Alt+Tab shows "Recent" with
// HomePage selected; a second Tab selects App; releasing Alt opens it.
TEST_F(OverlayWindow, AltTabSwitchesToARecentFile)
{
    start();
    for (const char* name : {"HomePage", "Settings"}) {
        ASSERT_TRUE(keys("ctrl+o"));
        ASSERT_TRUE(type(name));
        // The list comes from the worker: Return once it shows the file.
        ASSERT_FALSE(kivo->waitForLine("quick open entries 1", 20000).empty()) << all();
        ASSERT_TRUE(keys("Return"));
        ASSERT_EQ(kivo->waitForLine("editor "), "editor codeEditor " + project + "/pages/" + name + ".kivo") << all();
    }
    ASSERT_TRUE(tool({"xdotool", "keydown", "alt", "key", "Tab"}));
    EXPECT_TRUE(looksLike("overlays-quick-switch"));
    ASSERT_TRUE(tool({"xdotool", "key", "Tab", "keyup", "alt"}));
    EXPECT_EQ(kivo->waitForLine("editor "), "editor codeEditor " + project + "/App.kivo") << all();
}

// With a second project handed over by a second start, Alt+grave shows
// "Recent Projects" with the other project selected; releasing Alt makes it
// current again with its last file.
TEST_F(OverlayWindow, AltGraveSwitchesToARecentProject)
{
    const std::string other = folder + "/garden";
    IdeTest::writeFile(other + "/App.kivo", "Item {\n    // the garden\n}\n");
    start();
    {
        const std::vector<std::string> argv = {KIVO_EXECUTABLE, "-open", other};
        TestProcess second(argv, server->display(),
            {"XDG_CONFIG_HOME=" + folder + "/config", "XDG_DATA_HOME=" + folder + "/data",
                "XDG_CACHE_HOME=" + folder + "/cache", "XDG_RUNTIME_DIR=" + runFolder,
                std::string("KIVO_SOURCE_ROOT=") + KIVO_CHECKOUT_DIR + "/"});
        EXPECT_EQ(second.wait(30000), 0) << second.errorOutput();
    }
    ASSERT_EQ(kivo->waitForLine("editor ", 30000), "editor codeEditor " + other + "/App.kivo") << all();
    ASSERT_TRUE(tool({"xdotool", "windowfocus", "--sync", id}));
    ASSERT_TRUE(tool({"xdotool", "keydown", "alt", "key", "grave"}));
    EXPECT_TRUE(looksLike("overlays-project-switch"));
    ASSERT_TRUE(tool({"xdotool", "keyup", "alt"}));
    EXPECT_EQ(kivo->waitForLine("editor "), "editor codeEditor " + project + "/App.kivo") << all();
}

} // namespace
