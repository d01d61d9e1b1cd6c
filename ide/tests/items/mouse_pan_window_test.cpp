// The desktop scroll view's space-bar pan under Xvfb: xdotool holds the
// space bar and drags, the window runner prints the program's log.
#include "support/window_pictures.h"
#include "support/window_test_support.h"
#include "support/xvfb_server.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using KivoTest::TestProcess;

// Each test gets an X server of its own. As a member it outlives the window process, which is a
// local of the test body. With X11 tests disabled, the skip leaves the pointer null and the body
// does not run.
class MousePanWindow : public testing::Test {
protected:
    void SetUp() override
    {
        if (KivoTest::x11TestsDisabled())
            GTEST_SKIP() << "KIVO_NO_X11=1";
        server = std::make_unique<KivoTest::XvfbServer>(KivoTest::XvfbServer::windowTestOptions(true));
        ASSERT_TRUE(server->running()) << server->error();
    }

    bool xdotool(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return KivoTest::runTool(argv, server->display());
    }

    std::unique_ptr<KivoTest::XvfbServer> server;
};

TEST_F(MousePanWindow, TheSpaceBarAndADragMoveTheOffsets)
{
    const char* base = std::getenv("KIVO_TEST_TMP");
    // The folder serves as the program's config and data home below. An empty KIVO_TEST_TMP counts
    // as unset.
    const std::string scratch = std::string(base && *base ? base : "/tmp") + "/window-mouse-pan";
    std::system(("mkdir -p '" + scratch + "'").c_str());
    TestProcess window(
        {KIVO_WINDOW_RUNNER, "-ide", "-at", "100,120", std::string(KIVO_FIXTURES_DIR) + "/windows/mouse_pan/App.kivo"},
        server->display(),
        {"LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=llvmpipe", "MESA_SHADER_CACHE_DISABLE=true",
            "XDG_CONFIG_HOME=" + scratch, "XDG_DATA_HOME=" + scratch,
            std::string("KIVO_SOURCE_ROOT=") + KIVO_CHECKOUT_DIR + "/"});
    const std::string id = KivoTest::printedWindowId(window);
    ASSERT_FALSE(id.empty()) << window.errorOutput();
    // Input waits until the window has become key and drawn a frame; --sync then waits until it is
    // the active one, since the key presses go to the focused window.
    ASSERT_TRUE(window.sawLine("became key"));
    ASSERT_FALSE(window.waitForLine("frame ").empty());
    ASSERT_TRUE(xdotool({"windowactivate", "--sync", id}));

    // Held space, a press and two moves: (-30, -50), then (+10, -10).
    ASSERT_TRUE(xdotool({"mousemove", "--window", id, "150", "150"}));
    ASSERT_TRUE(xdotool({"keydown", "space"}));
    EXPECT_EQ(window.waitForLine("pannable"), "pannable true") << window.errorOutput();
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    // waitForLine goes on after its last match, so the next wait for "panning" gets the end line
    // and not this one again.
    EXPECT_EQ(window.waitForLine("panning"), "panning true 0 0");
    ASSERT_TRUE(xdotool({"mousemove", "--window", id, "120", "100"}));
    ASSERT_TRUE(xdotool({"mousemove", "--window", id, "130", "90"}));
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    // The offsets sum both moves, -30 + 10 and -50 - 10, which is also the last point less the
    // press point: 130 - 150 and 90 - 150.
    EXPECT_EQ(window.waitForLine("panning"), "panning false -20 -60");
    ASSERT_TRUE(xdotool({"keyup", "space"}));
    EXPECT_EQ(window.waitForLine("pannable"), "pannable false");

    // Super with the space bar: not pannable, and the drag is no pan.
    ASSERT_TRUE(xdotool({"keydown", "super"}));
    ASSERT_TRUE(xdotool({"keydown", "space"}));
    ASSERT_TRUE(xdotool({"mousemove", "--window", id, "150", "150"}));
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    ASSERT_TRUE(xdotool({"mousemove", "--window", id, "100", "100"}));
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    ASSERT_TRUE(xdotool({"keyup", "space"}));
    ASSERT_TRUE(xdotool({"keyup", "super"}));
    // (The view's own drag may move it: only the pan element must stay out.)
    EXPECT_EQ(window.waitForLine("panning", 1000), "");
    // An empty result means the wait ran out. The full second spent on the check before covers
    // this one too, so 100 ms is enough.
    EXPECT_EQ(window.waitForLine("pannable", 100), "");
    window.signal(SIGTERM);
    EXPECT_EQ(window.wait(), 0);
    int panned = 0, pannable = 0;
    // The program has ended, so its log can be counted as a whole: one pan and one pannable state,
    // both from the first half. Panning lines carry offsets and are matched by their start.
    for (const std::string& line : window.lines()) {
        panned += line.rfind("panning true", 0) == 0;
        pannable += line == "pannable true";
    }
    EXPECT_EQ(panned, 1);
    EXPECT_EQ(pannable, 1);
}

} // namespace
