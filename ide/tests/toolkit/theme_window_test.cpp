// The theme and the shell items in real windows under Xvfb: a themed window
// turns dark, Tab and Shift+Tab typed with xdotool move the focus between
// "TabKeys" fields.
#include "support/gl_pixel_target.h"
#include "support/window_pictures.h"
#include "support/window_test_support.h"
#include "support/x11_test_client.h"
#include "support/xvfb_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using KivoTest::TestProcess;
using KivoTest::XvfbServer;

class ThemeWindow : public testing::Test {
protected:
    // The server, with openbox when keys must reach the window.
    void start(bool windowManager)
    {
        if (KivoTest::x11TestsDisabled())
            GTEST_SKIP() << "KIVO_NO_X11=1";
        server = std::make_unique<XvfbServer>(XvfbServer::windowTestOptions(windowManager));
        ASSERT_TRUE(server->running()) << server->error();
    }

    std::unique_ptr<TestProcess> runner(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {KIVO_WINDOW_RUNNER};
        argv.insert(argv.end(), args.begin(), args.end());
        // In the build tree's scratch folder: one under /tmp would be shared
        // with the same test of another checkout.
        const char* base = std::getenv("KIVO_TEST_TMP");
        const std::string folder = std::string(base && *base ? base : "/tmp") + "/theme-window-" +
            testing::UnitTest::GetInstance()->current_test_info()->name();
        std::system(("mkdir -p '" + folder + "'").c_str());
        const std::vector<std::string> env = {"LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=llvmpipe",
            "MESA_SHADER_CACHE_DISABLE=true", "XDG_CONFIG_HOME=" + folder, "XDG_DATA_HOME=" + folder,
            std::string("KIVO_SOURCE_ROOT=") + KIVO_CHECKOUT_DIR + "/"};
        return std::make_unique<TestProcess>(argv, server->display(), env);
    }

    static std::string windowId(TestProcess& process) { return KivoTest::printedWindowId(process); }

    PixelImage grab(const std::string& id) { return KivoTest::grabStableWindow(server->display(), id); }

    std::unique_ptr<XvfbServer> server;
};

// A window of style 0x100000 takes the theme's "Background": the checkout's
// dark theme (#1E1E1E) where the program draws nothing, around its square.
TEST_F(ThemeWindow, AThemedWindowTurnsDark)
{
    start(false);
    if (!server)
        return;
    const std::string fixture = std::string(KIVO_FIXTURES_DIR) + "/shell/shell-window/App.kivo";
    auto window = runner({"-ide", "-dark", "-style", "0x100000", "-size", "120x80", fixture});
    const std::string id = windowId(*window);
    ASSERT_FALSE(id.empty()) << window->errorOutput();
    ASSERT_FALSE(window->waitForLine("frame ").empty()) << window->errorOutput();
    const PixelImage shown = KivoTest::grabUntilGolden([&] { return grab(id); }, "shell-theme-dark", 1);
    ASSERT_EQ(shown.width, 120);
    ASSERT_EQ(shown.height, 80);
    EXPECT_EQ(shown.at(5, 5) & 0xFFFFFFu, 0x1E1E1Eu);
    EXPECT_TRUE(matchesGolden(shown, "shell-theme-dark", 1));
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
}

// Tab and Shift+Tab from the keyboard: the fields' reading order, as the
// headless run of the same program shows it.
TEST_F(ThemeWindow, TabAndShiftTabMoveTheFocus)
{
    start(true);
    if (!server)
        return;
    const std::string fixture = std::string(KIVO_FIXTURES_DIR) + "/shell/shell-tabkeys/App.kivo";
    auto window = runner({"-ide", fixture});
    const std::string id = windowId(*window);
    ASSERT_FALSE(id.empty()) << window->errorOutput();
    ASSERT_FALSE(window->waitForLine("frame ").empty()) << window->errorOutput();
    ASSERT_TRUE(KivoTest::runTool({"xdotool", "windowactivate", "--sync", id}, server->display()));
    ASSERT_TRUE(window->sawLine("became key"));
    for (const char* step : {"b", "c"}) {
        ASSERT_TRUE(KivoTest::runTool({"xdotool", "key", "Tab"}, server->display()));
        EXPECT_EQ(window->waitForLine(std::string(step) + " focused"), std::string(step) + " focused true");
    }
    ASSERT_TRUE(KivoTest::runTool({"xdotool", "key", "shift+Tab"}, server->display()));
    EXPECT_EQ(window->waitForLine("b focused"), "b focused true");
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
}

// A fade to dark in a shown window: a binding on "StyleInfo.darkMode" sees
// rising values that end at exactly 1.
TEST_F(ThemeWindow, AStyleInfoBindingFollowsTheFadeToExactlyOne)
{
    start(false);
    if (!server)
        return;
    const std::string fixture = std::string(KIVO_FIXTURES_DIR) + "/shell/shell-styleinfo-fade/App.kivo";
    auto window = runner({"-ide", "-fade-dark", fixture});
    ASSERT_FALSE(windowId(*window).empty()) << window->errorOutput();
    ASSERT_EQ(window->waitForLine("darkMode 1", 5000), "darkMode 1") << window->errorOutput();
    std::vector<double> seen;
    for (const std::string& line : window->lines()) {
        if (line.rfind("darkMode ", 0) == 0)
            seen.push_back(std::stod(line.substr(9)));
    }
    ASSERT_GE(seen.size(), 5u);
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_GT(seen[i], seen[i - 1]);
    EXPECT_EQ(seen.back(), 1.0);
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
}

// Drag blockers in the custom title strip of a window that collects them
// (style 0x18): a press on an enabled one does not move the window; on a
// disabled one, or one whose item is hidden, it does.
TEST_F(ThemeWindow, OnlyAPaintedEnabledDragBlockerKeepsTheWindowStill)
{
    start(true);
    if (!server)
        return;
    const std::string fixture = std::string(KIVO_FIXTURES_DIR) + "/shell/shell-drag-blocker/App.kivo";
    auto window = runner({"-ide", "-at", "100,120", "-style", "0x18", "-fixed", fixture});
    const std::string id = windowId(*window);
    ASSERT_FALSE(id.empty()) << window->errorOutput();
    ASSERT_TRUE(window->sawLine("became key"));
    ASSERT_FALSE(window->waitForLine("frame ").empty());
    auto position = [&] {
        TestProcess tool({"xdotool", "getwindowgeometry", id}, server->display());
        const std::string line = tool.waitForLine("  Position: ", 5000);
        tool.wait();
        return line.substr(0, line.find(" ("));
    };
    auto pressAndDrag = [&](const char* x) {
        ASSERT_TRUE(KivoTest::runTool({"xdotool", "mousemove", "--window", id, x, "1", "mousedown", "1", "sleep", "0.3",
                                          "mousemove_relative", "--", "40", "-30", "sleep", "0.3", "mouseup", "1"},
            server->display()));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    };
    EXPECT_EQ(position(), "  Position: 100,120");
    pressAndDrag("230");
    EXPECT_EQ(position(), "  Position: 100,120");
    pressAndDrag("330");
    EXPECT_EQ(position(), "  Position: 140,90");
    pressAndDrag("430");
    EXPECT_EQ(position(), "  Position: 180,60");
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
}

} // namespace
