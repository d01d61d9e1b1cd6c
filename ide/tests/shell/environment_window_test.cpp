// The environment itself under Xvfb and openbox: `kivo` opens its main
// window "Kivo Darove" over the interface module with the project of -open
// in the code editor, tells why a project cannot be opened, and ends before
// any window (and without writing preferences) when there is no display.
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
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using KivoTest::TestProcess;
using KivoTest::XvfbServer;

const std::string helloProject = std::string(KIVO_FIXTURES_DIR) + "/ide_shell/hello";

class EnvironmentWindow : public testing::Test {
protected:
    void SetUp() override
    {
        if (KivoTest::x11TestsDisabled())
            GTEST_SKIP() << "KIVO_NO_X11=1";
        server = std::make_unique<XvfbServer>(XvfbServer::windowTestOptions(true));
        ASSERT_TRUE(server->running()) << server->error();
        const char* base = std::getenv("KIVO_TEST_TMP");
        folder = std::string(base && *base ? base : "/tmp") + "/environment-" +
            testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }

    // The environment over the checkout's interface module, its preferences
    // and data in the test's folder; every shown editor and message reported.
    std::unique_ptr<TestProcess> start(const std::vector<std::string>& args, const std::string& display)
    {
        std::vector<std::string> argv = {KIVO_EXECUTABLE};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::vector<std::string> env = {"LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=llvmpipe",
            "MESA_SHADER_CACHE_DISABLE=true", "XDG_CONFIG_HOME=" + folder + "/config",
            "XDG_DATA_HOME=" + folder + "/data", "XDG_CACHE_HOME=" + folder + "/cache", "KIVO_TEST_REPORT=1",
            std::string("KIVO_SOURCE_ROOT=") + KIVO_CHECKOUT_DIR + "/"};
        return std::make_unique<TestProcess>(argv, display, env);
    }

    // The first line of an xdotool or xprop command's output.
    std::string query(const std::string& command)
    {
        const std::string line = "DISPLAY=" + server->display() + " " + command + " 2>/dev/null";
        std::string text;
        if (std::FILE* pipe = popen(line.c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, pipe))
                text += buffer;
            pclose(pipe);
        }
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        return text;
    }

    std::string findWindow(const std::string& title)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            const std::string id = query("xdotool search --onlyvisible --name '^" + title + "$' | head -1");
            if (!id.empty())
                return id;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return {};
    }

    // The window made active, then its pixels once they stop changing.
    PixelImage grab(const std::string& id)
    {
        KivoTest::runTool({"xdotool", "windowactivate", "--sync", id}, server->display());
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return KivoTest::grabStableWindow(server->display(), id);
    }

    static std::string allLines(TestProcess& process)
    {
        std::string all;
        for (const std::string& line : process.lines())
            all += line + "\n";
        return all + process.errorOutput();
    }

    std::unique_ptr<XvfbServer> server;
    std::string folder;
};

// -startuptime -open hello: the project's main file in the code editor, the
// side bar's page naming the project, one start-up time line after the
// first frame; the content is 1200 x 700 with a minimum of 1200 x 650; the
// window's end on SIGTERM is status 0 and stores its frame.
TEST_F(EnvironmentWindow, OpensTheProjectsMainFileInTheCodeEditor)
{
    auto kivo = start({"-startuptime", "-open", helloProject}, server->display());
    EXPECT_EQ(kivo->waitForLine("editor "), "editor codeEditor " + helloProject + "/App.kivo") << allLines(*kivo);
    ASSERT_TRUE(kivo->sawLine("painted")) << allLines(*kivo);
    const std::string id = findWindow("Kivo Darove");
    ASSERT_FALSE(id.empty()) << allLines(*kivo);
    const std::string geometry = query("xdotool getwindowgeometry --shell " + id + " | grep -e WIDTH -e HEIGHT");
    EXPECT_EQ(geometry, "WIDTH=1200\nHEIGHT=700");
    const std::string hints = query("xprop -id " + id + " WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("program specified minimum size: 1200 by 650"), std::string::npos) << hints;
    EXPECT_TRUE(matchesGolden(grab(id), "environment-hello", 1));

    kivo->signal(SIGTERM);
    EXPECT_EQ(kivo->wait(20000), 0) << allLines(*kivo);
    int timings = 0;
    for (const std::string& line : kivo->lines()) {
        if (line.rfind("Startup time:", 0) == 0) {
            ++timings;
            EXPECT_TRUE(std::regex_match(line, std::regex("Startup time: [0-9]+ms"))) << line;
        }
    }
    EXPECT_EQ(timings, 1) << allLines(*kivo);
}

// A folder that is missing gives the system's reason in a sheet, which its
// button closes; one without a project record or "App.kivo" is no project.
// Neither opens a project: the editor area shows the no-project view.
TEST_F(EnvironmentWindow, SaysWhyAProjectCannotBeOpened)
{
    {
        auto kivo = start({"-open", "/nonexistent"}, server->display());
        EXPECT_EQ(kivo->waitForLine("message "), "message Cannot open /nonexistent: No such file or directory")
            << allLines(*kivo);
        const std::string id = findWindow("Kivo Darove");
        ASSERT_FALSE(id.empty()) << allLines(*kivo);
        EXPECT_TRUE(kivo->sawLine("editor noProjectEditor")) << allLines(*kivo);
        EXPECT_TRUE(matchesGolden(grab(id), "environment-cannot-open", 1));
        // The sheet's button closes it.
        ASSERT_TRUE(
            KivoTest::runTool({"xdotool", "mousemove", "--window", id, "730", "162", "click", "1"}, server->display()));
        EXPECT_TRUE(kivo->sawLine("sheet closed")) << allLines(*kivo);
        kivo->signal(SIGTERM);
        EXPECT_EQ(kivo->wait(20000), 0);
    }
    std::filesystem::create_directories(folder + "/plain");
    auto kivo = start({"-open", folder + "/plain"}, server->display());
    EXPECT_EQ(kivo->waitForLine("message "), "message That doesn't look like a Kivo project") << allLines(*kivo);
    kivo->signal(SIGTERM);
    EXPECT_EQ(kivo->wait(20000), 0);
}

// Without DISPLAY the environment ends with the window layer's line and
// status 1 before it writes anything; without its interface module it ends
// with 255 first.
TEST_F(EnvironmentWindow, EndsWithoutADisplayOrItsModule)
{
    for (const std::vector<std::string>& args :
        {std::vector<std::string>{}, {"-open", helloProject}, {"-psn_0_12345"}}) {
        auto kivo = start(args, "");
        EXPECT_EQ(kivo->wait(30000), 1) << allLines(*kivo);
        EXPECT_NE(kivo->errorOutput().find("cannot open X display \"\": DISPLAY is not set"), std::string::npos)
            << allLines(*kivo);
        EXPECT_FALSE(std::filesystem::exists(folder + "/config")) << "preferences written";
    }
    const std::string empty = folder + "/empty-checkout";
    std::filesystem::create_directories(empty);
    std::vector<std::string> argv = {KIVO_EXECUTABLE, "-open", helloProject};
    TestProcess kivo(argv, server->display(),
        {"KIVO_SOURCE_ROOT=" + empty + "/", "XDG_CONFIG_HOME=" + folder + "/config",
            "XDG_DATA_HOME=" + folder + "/data", "XDG_CACHE_HOME=" + folder + "/cache"});
    EXPECT_EQ(kivo.wait(30000), 255);
    EXPECT_NE(kivo.errorOutput().find("Unable to load IDE Module\n"), std::string::npos) << kivo.errorOutput();
    EXPECT_FALSE(std::filesystem::exists(folder + "/config")) << "preferences written";
}

// The first start's settings are the defaults; Ctrl+T turns the theme dark,
// which the preferences keep for the next start, whose picture is dark. The
// window entries' shortcuts bring the main window and each placeholder
// window to the front.
TEST_F(EnvironmentWindow, TheThemeSurvivesARestartAndTheWindowShortcutsActivate)
{
    {
        auto kivo = start({"-open", helloProject}, server->display());
        EXPECT_EQ(kivo->waitForLine("settings "),
            "settings 250 250 240 240 240 0 0 0 0 light \"Source Code Pro Medium\" 16 \"Simulator on Top\"")
            << allLines(*kivo);
        const std::string id = findWindow("Kivo Darove");
        ASSERT_FALSE(id.empty()) << allLines(*kivo);
        ASSERT_TRUE(KivoTest::runTool({"xdotool", "windowactivate", "--sync", id}, server->display()));
        ASSERT_TRUE(KivoTest::runTool({"xdotool", "key", "--clearmodifiers", "ctrl+t"}, server->display()));
        EXPECT_TRUE(kivo->sawLine("theme dark")) << allLines(*kivo);
        kivo->signal(SIGTERM);
        EXPECT_EQ(kivo->wait(20000), 0) << allLines(*kivo);
    }
    const std::string prefs = IdeTest::readFile(folder + "/config/kivo/io.kivo.Kivo.prefs");
    EXPECT_NE(prefs.find("b =editor.dark 1\n"), std::string::npos) << prefs;

    auto kivo = start({"-open", helloProject}, server->display());
    EXPECT_EQ(kivo->waitForLine("settings "),
        "settings 250 250 240 240 240 0 0 0 0 dark \"Source Code Pro Medium\" 16 \"Simulator on Top\"")
        << allLines(*kivo);
    const std::string id = findWindow("Kivo Darove");
    ASSERT_FALSE(id.empty()) << allLines(*kivo);
    EXPECT_TRUE(matchesGolden(grab(id), "environment-dark", 1));

    const std::pair<const char*, const char*> shortcuts[] = {{"ctrl+2", "Documentation"}, {"ctrl+3", "Simulator"},
        {"ctrl+4", "Inspector"}, {"ctrl+5", "Symbol Browser"}, {"ctrl+1", "Kivo Darove"}};
    for (const auto& [keys, title] : shortcuts) {
        ASSERT_TRUE(KivoTest::runTool({"xdotool", "key", "--clearmodifiers", keys}, server->display()));
        std::string active;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (active != title && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            active = query("xdotool getactivewindow getwindowname");
        }
        EXPECT_EQ(active, title) << keys;
    }
    kivo->signal(SIGTERM);
    EXPECT_EQ(kivo->wait(20000), 0) << allLines(*kivo);
}

} // namespace
