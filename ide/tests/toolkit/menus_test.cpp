// Actions, shortcuts and menus under Xvfb: each test starts its own server
// (with openbox), runs the menu runner, drives it with xdotool and reads the
// menu windows back over its own connection.
#include "support/bell_watcher.h"
#include "support/gl_pixel_target.h"
#include "support/window_pictures.h"
#include "support/window_test_support.h"
#include "support/x11_test_client.h"
#include "support/xvfb_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using KivoTest::TestProcess;
using KivoTest::XvfbServer;

class MenusTest : public testing::Test {
protected:
    void start(int dpi = 96)
    {
        if (KivoTest::x11TestsDisabled())
            GTEST_SKIP() << "KIVO_NO_X11=1";
        XvfbServer::Options options = XvfbServer::windowTestOptions(true);
        options.dpi = dpi;
        server = std::make_unique<XvfbServer>(options);
        ASSERT_TRUE(server->running()) << server->error();
        if (dpi != 96) {
            // The window layer's scale comes from Xft.dpi in the resources.
            const std::string resources =
                std::string(std::getenv("KIVO_TEST_TMP") ? std::getenv("KIVO_TEST_TMP") : "/tmp") +
                "/menus-resources-" + std::to_string(getpid());
            if (FILE* file = std::fopen(resources.c_str(), "w")) {
                std::fprintf(file, "Xft.dpi: %d\n", dpi);
                std::fclose(file);
            }
            ASSERT_TRUE(KivoTest::runTool({"xrdb", "-nocpp", "-merge", resources}, server->display()));
            std::remove(resources.c_str());
        }
    }

    std::unique_ptr<TestProcess> runner(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {KIVO_MENU_RUNNER};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<TestProcess>(argv, server->display(),
            std::vector<std::string>{"LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=llvmpipe",
                "MESA_SHADER_CACHE_DISABLE=true", std::string("KIVO_SOURCE_ROOT=") + KIVO_CHECKOUT_DIR + "/"});
    }

    bool xdotool(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return KivoTest::runTool(argv, server->display());
    }

    // The runner's window, shown and focused.
    std::string focusedWindow(TestProcess& process)
    {
        const std::string line = process.waitForLine("window ");
        if (line.empty())
            return std::string();
        const std::string id = line.substr(7);
        xdotool({"windowactivate", "--sync", id});
        return process.sawLine("became key") ? id : std::string();
    }

    // Opens the context menu ("m"): the menu window's id once it shows.
    std::string openMenu(TestProcess& process)
    {
        if (!xdotool({"key", "m"}))
            return std::string();
        const std::string line = process.waitForLine("menu window ");
        return line.empty() ? line : line.substr(12);
    }

    PixelImage grab(const std::string& id) { return KivoTest::grabStableWindow(server->display(), id); }

    std::unique_ptr<XvfbServer> server;
};

TEST_F(MenusTest, ShortcutTextsAndKeyCodesOfTheUsLayout)
{
    start();
    auto layout = runner({"-layout"});
    EXPECT_EQ(layout->waitForLine("code z"), "code z 6");
    EXPECT_EQ(layout->waitForLine("string 50"), "string 50 `");
    EXPECT_EQ(layout->waitForLine("shortcut shortcut:Command,s "),
        "shortcut shortcut:Command,s -> 1 115 2 1 shortcut:Command,s,1");
    EXPECT_EQ(layout->waitForLine("shortcut shortcut:Shift|Command,S,1 "),
        "shortcut shortcut:Shift|Command,S,1 -> 1 83 3 1 shortcut:Shift|Command,S,1");
    for (const char* bad : {"shortcut:Cmd,S", "shortcut:", "shortcut:Command,SS", "shortcut:Command,s,4294967296",
             "shortcut:Command,s,-1", "shortcut:Command,s,1,2"}) {
        const std::string prefix = std::string("shortcut ") + bad + " ";
        EXPECT_EQ(layout->waitForLine(prefix), prefix + "-> 0 0 0 4294967295 ") << bad;
    }
    EXPECT_EQ(layout->waitForLine("shortcut shortcut:,a "), "shortcut shortcut:,a -> 1 97 0 0 shortcut:,a,0");
    EXPECT_EQ(layout->waitForLine("f5 "), "f5 F708 2 96");
    EXPECT_EQ(layout->wait(), 0) << layout->errorOutput();
}

// Control+S and Super+S fire the Command+S action, unless a Control+S one
// exists (it takes Control+S); the system shortcut Super+Alt+R fires while
// the window has the focus, and three changes in one turn register once;
// a system shortcut whose key the layout cannot type is not grabbed.
TEST_F(MenusTest, KeysFireTheWindowsGlobalAndSystemActions)
{
    start();
    {
        auto plain = runner({});
        ASSERT_FALSE(focusedWindow(*plain).empty()) << plain->errorOutput();
        ASSERT_TRUE(xdotool({"key", "ctrl+s"}));
        EXPECT_EQ(plain->waitForLine("triggered"), "triggered Save");
        plain->signal(SIGTERM);
        EXPECT_EQ(plain->wait(), 0);
    }
    auto window = runner({"-control-s", "-system"});
    ASSERT_FALSE(focusedWindow(*window).empty()) << window->errorOutput();
    EXPECT_EQ(window->waitForLine("registered"), "registered 1");
    EXPECT_EQ(window->waitForLine("flushes"), "flushes 1");
    ASSERT_TRUE(xdotool({"key", "ctrl+s"}));
    EXPECT_EQ(window->waitForLine("triggered"), "triggered Control Save");
    ASSERT_TRUE(xdotool({"key", "super+s"}));
    EXPECT_EQ(window->waitForLine("triggered"), "triggered Save");
    ASSERT_TRUE(xdotool({"key", "super+alt+r"}));
    EXPECT_EQ(window->waitForLine("triggered"), "triggered System");
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
}

// A combination another client grabbed is refused and reported as taken;
// the refused grab and the trial leave nothing behind.
TEST_F(MenusTest, AGrabbedCombinationIsRefusedAndLeavesNoGrab)
{
    start();
    auto first = runner({"-grab-system"});
    EXPECT_EQ(first->waitForLine("register"), "register 1") << first->errorOutput();
    EXPECT_EQ(first->waitForLine("symbolic"), "symbolic 0");
    auto second = runner({"-grab-system"});
    EXPECT_EQ(second->waitForLine("register"), "register 0") << second->errorOutput();
    EXPECT_EQ(second->waitForLine("symbolic"), "symbolic 1");
    first->signal(SIGTERM);
    EXPECT_EQ(first->wait(), 0);
    // The second still runs: had it kept a grab, the third could not take it.
    auto third = runner({"-grab-system"});
    EXPECT_EQ(third->waitForLine("register"), "register 1");
    for (auto* process : {second.get(), third.get()}) {
        process->signal(SIGTERM);
        EXPECT_EQ(process->wait(), 0);
    }
}

// The context menu: its picture (a separator, a submenu, a disabled, a
// checked, a Command+Shift+S row and one enabled by its validation), depth
// 1 while open and 0 after; Down Down Return chooses the second enabled
// row; Escape and a press outside choose nothing; Right opens the submenu
// beside its row; a click on a row triggers before popup returns.
TEST_F(MenusTest, TheContextMenuShowsTracksAndChooses)
{
    start();
    auto window = runner({});
    ASSERT_FALSE(focusedWindow(*window).empty()) << window->errorOutput();
    std::string menu = openMenu(*window);
    ASSERT_FALSE(menu.empty()) << window->errorOutput();
    EXPECT_EQ(window->waitForLine("depth"), "depth 1");
    EXPECT_TRUE(KivoTest::showsGolden([&] { return grab(menu); }, "menu-context", 1));
    ASSERT_TRUE(xdotool({"key", "Down", "Down", "Return"}));
    EXPECT_EQ(window->waitForLine("triggered"), "triggered Copy");
    EXPECT_EQ(window->waitForLine("popup returned"), "popup returned 1 depth 0");

    ASSERT_FALSE(openMenu(*window).empty());
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    EXPECT_EQ(window->waitForLine("popup returned"), "popup returned 0 depth 0");

    ASSERT_FALSE(openMenu(*window).empty());
    ASSERT_TRUE(xdotool({"mousemove", "900", "700", "click", "1"}));
    EXPECT_EQ(window->waitForLine("popup returned"), "popup returned 0 depth 0");

    menu = openMenu(*window);
    ASSERT_FALSE(menu.empty());
    ASSERT_TRUE(xdotool({"key", "Down", "Down", "Down", "Right"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // The submenu lies beside its row: its left edge at the menu's right.
    TestProcess outer({"xdotool", "getwindowgeometry", menu}, server->display());
    const std::string outerPosition = outer.waitForLine("  Position: ", 5000);
    outer.wait();
    ASSERT_TRUE(xdotool({"key", "Return"}));
    EXPECT_EQ(window->waitForLine("triggered"), "triggered Alpha");
    EXPECT_EQ(window->waitForLine("popup returned"), "popup returned 1 depth 0");
    EXPECT_EQ(outerPosition.substr(0, 20), "  Position: 120,116 ");
    // The highlights and closings so far, in order: each opening's rows as
    // they lit (a submenu's row reports null), then its levels closing,
    // innermost first, before the chosen action fires.
    std::vector<std::string> reported;
    for (const std::string& seen : window->lines()) {
        if (seen.rfind("highlighted ", 0) == 0 || seen.rfind("hides ", 0) == 0 || seen.rfind("triggered ", 0) == 0)
            reported.push_back(seen);
    }
    const std::vector<std::string> expected = {"highlighted Cut", "highlighted Copy", "hides context", "triggered Copy",
        "hides context", "hides context", "highlighted Cut", "highlighted Copy", "highlighted null",
        "highlighted Alpha", "hides More", "hides context", "triggered Alpha"};
    EXPECT_EQ(reported, expected);

    // A click on "Save As": the seventh row, below the separator.
    ASSERT_FALSE(openMenu(*window).empty());
    ASSERT_TRUE(xdotool({"mousemove", "160", std::to_string(116 + 4 + 5 * 22 + 9 + 11), "click", "1"}));
    EXPECT_EQ(window->waitForLine("triggered"), "triggered Save As");
    EXPECT_EQ(window->waitForLine("popup returned"), "popup returned 1 depth 0");
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
}

TEST_F(MenusTest, TheContextMenuAtTwoPixelsPerPoint)
{
    start(192);
    auto window = runner({});
    ASSERT_FALSE(focusedWindow(*window).empty()) << window->errorOutput();
    const std::string menu = openMenu(*window);
    ASSERT_FALSE(menu.empty());
    EXPECT_TRUE(KivoTest::showsGolden([&] { return grab(menu); }, "menu-context", 2));
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    EXPECT_EQ(window->waitForLine("popup returned"), "popup returned 0 depth 0");
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
}

// The window destroyed while its menu is open: popup returns.
TEST_F(MenusTest, TheOwnerDestroyedWhileItsMenuIsOpen)
{
    start();
    auto window = runner({"-destroy-owner"});
    ASSERT_FALSE(focusedWindow(*window).empty()) << window->errorOutput();
    ASSERT_FALSE(openMenu(*window).empty());
    EXPECT_EQ(window->waitForLine("window destroyed"), "window destroyed");
    EXPECT_EQ(window->waitForLine("popup returned"), "popup returned 0 depth 0");
    EXPECT_EQ(window->wait(), 0);
}

// Receivers that refill the menu as it opens, destroy a highlighted action
// and delete the menu as it closes: the menu goes on and popup returns
// without the deleted menu's choice.
TEST_F(MenusTest, HandlersDestroyTheirActionAndMenuWhileItIsOpen)
{
    start();
    auto window = runner({"-handlers"});
    ASSERT_FALSE(focusedWindow(*window).empty()) << window->errorOutput();
    ASSERT_FALSE(openMenu(*window).empty()) << window->errorOutput();
    ASSERT_TRUE(xdotool({"key", "Down", "Down"}));
    EXPECT_EQ(window->waitForLine("highlighted Two"), "highlighted Two");
    // "Two" is gone: Down lights the first row again, Return chooses it.
    ASSERT_TRUE(xdotool({"key", "Down", "Return"}));
    EXPECT_EQ(window->waitForLine("hides"), "hides");
    EXPECT_EQ(window->waitForLine("popup returned"), "popup returned 0 depth 0");
    std::vector<std::string> lit;
    for (const std::string& seen : window->lines()) {
        if (seen.rfind("highlighted ", 0) == 0)
            lit.push_back(seen);
        EXPECT_NE(seen.rfind("triggered", 0), 0u) << seen;
    }
    EXPECT_EQ(lit, (std::vector<std::string>{"highlighted One", "highlighted Two", "highlighted One"}));
    // The menu is gone: "m" opens nothing now, and the runner still answers.
    ASSERT_TRUE(xdotool({"key", "ctrl+s"}));
    EXPECT_EQ(window->waitForLine("triggered"), "triggered Save");
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
}

// An open menu whose rows change takes its new size: 30 rows more make it
// taller than the room below it, so it moves up to stay on the screen (800
// high); a long new title widens it; cut back to one row it shrinks.
TEST_F(MenusTest, AnOpenMenuResizesWhenItsRowsChange)
{
    start();
    auto window = runner({"-grow"});
    ASSERT_FALSE(focusedWindow(*window).empty()) << window->errorOutput();
    const std::string menu = openMenu(*window);
    ASSERT_FALSE(menu.empty()) << window->errorOutput();
    auto geometryNow = [&] {
        TestProcess query({"xdotool", "getwindowgeometry", menu}, server->display());
        std::string position = query.waitForLine("  Position: ", 5000);
        std::string size = query.waitForLine("  Geometry: ", 5000);
        query.wait();
        position = position.substr(0, position.find(' ', 12));
        return position + " " + size.substr(std::min<size_t>(size.size(), 12));
    };
    // The geometry once it is as wanted, or the last one after 10 s: the
    // server applies a resize a moment after the program asked.
    auto geometry = [&](const std::function<bool(const std::string&)>& wanted) {
        std::string seen;
        for (int attempt = 0; attempt < 100; ++attempt) {
            seen = geometryNow();
            if (wanted(seen))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return seen;
    };
    auto is = [](const char* text) { return [text](const std::string& seen) { return seen == text; }; };
    EXPECT_EQ(geometry(is("  Position: 120,116 100x30")), "  Position: 120,116 100x30");
    window->signal(SIGUSR1);
    ASSERT_EQ(window->waitForLine("grown"), "grown");
    const std::string grown =
        geometry([](const std::string& seen) { return seen.size() > 4 && seen.substr(seen.size() - 4) == "x690"; });
    // 8 + 31 rows of 22: 690 high, its bottom at the screen's.
    EXPECT_EQ(grown.substr(0, 20), "  Position: 120,110 ") << grown;
    const int width = std::atoi(grown.substr(20).c_str());
    EXPECT_GT(width, 200) << grown;
    EXPECT_EQ(grown.substr(grown.find('x')), "x690") << grown;
    window->signal(SIGUSR1);
    ASSERT_EQ(window->waitForLine("shrunk"), "shrunk");
    EXPECT_EQ(geometry(is("  Position: 120,110 100x30")), "  Position: 120,110 100x30");
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    EXPECT_EQ(window->waitForLine("popup returned"), "popup returned 0 depth 0");
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
}

// The menu bar: the strip ("Kivo File Edit") above a root 24 points
// shorter; a press on "Edit" opens its menu below the title, moving to
// "Kivo" switches to the application menu (its own entries after an added
// one); F10 Right Down Return fires File's first row; "Quit Kivo" ends.
TEST_F(MenusTest, TheMenuBarShowsItsTitlesAndOpensTheirMenus)
{
    start();
    auto window = runner({"-menubar"});
    const std::string id = focusedWindow(*window);
    ASSERT_FALSE(id.empty()) << window->errorOutput();
    EXPECT_EQ(window->waitForLine("root "), "root 300 176");
    // The first frame reaches the server a moment after the window maps: the
    // strip is read once it is no longer one colour (10 s at most).
    PixelImage shown;
    for (int attempt = 0; attempt < 50; ++attempt) {
        shown = grab(id);
        ASSERT_EQ(shown.width, 300);
        ASSERT_EQ(shown.height, 200);
        if (std::any_of(shown.pixels.begin(), shown.pixels.begin() + 300 * 24,
                [&](uint32_t pixel) { return pixel != shown.pixels[0]; }))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    PixelImage strip;
    strip.width = 300;
    strip.height = 24;
    strip.pixels.assign(shown.pixels.begin(), shown.pixels.begin() + 300 * 24);
    EXPECT_TRUE(matchesGolden(strip, "menu-bar", 1));

    // The content's top left on the screen, where the runner placed it.
    const int x = 100, y = 100;
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(x + 125), std::to_string(y + 12), "click", "1"}));
    EXPECT_EQ(window->waitForLine("shows "), "shows Edit");
    const std::string editLine = window->waitForLine("menu window ");
    ASSERT_FALSE(editLine.empty());
    const std::string edit = editLine.substr(12);
    EXPECT_TRUE(KivoTest::showsGolden([&] { return grab(edit); }, "menu-bar-edit", 1));
    // Below its title: the menu's top at the strip's lower edge (the window
    // manager may have nudged the window a few pixels), its left edge under
    // the title (past "Kivo" and "File").
    TestProcess below({"xdotool", "getwindowgeometry", edit}, server->display());
    int mx = 0, my = 0;
    EXPECT_EQ(std::sscanf(below.waitForLine("  Position: ", 5000).c_str(), "  Position: %d,%d", &mx, &my), 2);
    below.wait();
    EXPECT_GE(my, y + 16);
    EXPECT_LE(my, y + 28);
    EXPECT_GT(mx, x + 60);
    EXPECT_LT(mx, x + 125);
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(x + 30), std::to_string(y + 12)}));
    EXPECT_EQ(window->waitForLine("shows "), "shows Kivo");
    const std::string kivoLine = window->waitForLine("menu window ");
    ASSERT_FALSE(kivoLine.empty());
    EXPECT_TRUE(KivoTest::showsGolden([&] { return grab(kivoLine.substr(12)); }, "menu-bar-kivo", 1));
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    ASSERT_TRUE(xdotool({"key", "F10", "Right", "Down", "Return"}));
    EXPECT_EQ(window->waitForLine("shows "), "shows File");
    EXPECT_EQ(window->waitForLine("triggered"), "triggered New");

    // About Kivo, a separator, Hide Kivo, a separator, Quit Kivo.
    ASSERT_TRUE(xdotool({"key", "F10", "Down", "Down", "Down", "Return"}));
    EXPECT_EQ(window->waitForLine("shows "), "shows Kivo");
    EXPECT_EQ(window->wait(), 0);
}

// The shortcut recorder: a click records ("Type shortcut..." and every cap
// faint), Shift alone lights its cap, a letter and Shift+letter ring the
// bell and recording goes on; F5 and Ctrl+Alt+R are taken (picture); the
// combination of another system-shortcut action rings and is refused, and
// while recording none of ours is grabbed (another client can take it);
// Delete reports the old shortcut as disabled; Escape reports nothing;
// Super+W cancels and reaches the window; a second recorder cancels the
// first.
TEST_F(MenusTest, TheShortcutRecorderTakesRefusesAndCancels)
{
    start();
    KivoTest::BellWatcher bells(server->display());
    ASSERT_TRUE(bells.watching());
    auto window = runner({"-recorder", "-system"});
    const std::string id = focusedWindow(*window);
    ASSERT_FALSE(id.empty()) << window->errorOutput();
    // Command+Shift+K: the Shift, Command and key caps.
    EXPECT_EQ(window->waitForLine("state "), "state 0 0 caps 1 0 0 1 1 label -");
    auto click = [&](const char* y) { return xdotool({"mousemove", "--window", id, "120", y, "click", "1"}); };
    const std::string recording = "state 1 0 caps 0.1 0.1 0.1 0.1 0.1 label Type shortcut...";
    ASSERT_TRUE(click("35"));
    EXPECT_EQ(window->waitForLine("state "), recording);
    ASSERT_TRUE(xdotool({"keydown", "shift"}));
    EXPECT_EQ(window->waitForLine("state "), "state 1 0 caps 1 0.1 0.1 0.1 0.1 label -");
    ASSERT_TRUE(xdotool({"keyup", "shift"}));
    EXPECT_EQ(window->waitForLine("state "), recording);
    ASSERT_TRUE(xdotool({"key", "a"}));
    EXPECT_TRUE(bells.waitFor(1));
    ASSERT_TRUE(xdotool({"key", "shift+a"}));
    EXPECT_TRUE(bells.waitFor(2));
    ASSERT_TRUE(xdotool({"key", "F5"}));
    EXPECT_EQ(window->waitForLine("recorded "), "recorded Record 1 F708 0 96");
    EXPECT_EQ(window->waitForLine("state "), "state 0 0 caps 0 0 0 0 1 label -");

    ASSERT_TRUE(click("35"));
    EXPECT_EQ(window->waitForLine("state "), recording);
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+r"}));
    EXPECT_EQ(window->waitForLine("recorded "), "recorded Record 1 52 12 15");
    EXPECT_EQ(window->waitForLine("state "), "state 0 0 caps 0 1 1 0 1 label -");
    EXPECT_TRUE(KivoTest::showsGolden([&] { return grab(id); }, "shell-shortcut-item", 1));

    ASSERT_TRUE(click("35"));
    EXPECT_EQ(window->waitForLine("state "), recording);
    ASSERT_TRUE(xdotool({"key", "super+alt+r"}));
    EXPECT_TRUE(bells.waitFor(3));
    {
        auto other = runner({"-grab-system"});
        EXPECT_EQ(other->waitForLine("register"), "register 1") << other->errorOutput();
        other->signal(SIGTERM);
        EXPECT_EQ(other->wait(), 0);
    }
    ASSERT_TRUE(xdotool({"key", "Delete"}));
    EXPECT_EQ(window->waitForLine("recorded "), "recorded Record 0 52 12 15");
    EXPECT_EQ(window->waitForLine("state "), "state 0 0 caps 0 0 0 0 0 label Click to record shortcut");

    // Without a shortcut no old key shows while recording.
    const std::string recordingEmpty = "state 1 0 caps 0.1 0.1 0.1 0.1 0 label Type shortcut...";
    ASSERT_TRUE(click("35"));
    EXPECT_EQ(window->waitForLine("state "), recordingEmpty);
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    EXPECT_EQ(window->waitForLine("state "), "state 0 0 caps 0 0 0 0 0 label Click to record shortcut");
    ASSERT_TRUE(click("35"));
    EXPECT_EQ(window->waitForLine("state "), recordingEmpty);
    ASSERT_TRUE(xdotool({"key", "super+w"}));
    EXPECT_EQ(window->waitForLine("triggered "), "triggered Close");
    EXPECT_EQ(window->waitForLine("state "), "state 0 0 caps 0 0 0 0 0 label Click to record shortcut");
    ASSERT_TRUE(click("35"));
    EXPECT_EQ(window->waitForLine("state "), recordingEmpty);
    ASSERT_TRUE(click("85"));
    EXPECT_EQ(window->waitForLine("state "), "state 0 1 caps 0 0 0 0 0 label Click to record shortcut");
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    EXPECT_EQ(window->waitForLine("state "), "state 0 0 caps 0 0 0 0 0 label Click to record shortcut");

    // A click on the clear button (17 points square, 4 from the right edge)
    // clears without recording: the other recorder goes on recording.
    ASSERT_TRUE(click("35"));
    EXPECT_EQ(window->waitForLine("state "), recordingEmpty);
    ASSERT_TRUE(xdotool({"key", "F5"}));
    EXPECT_EQ(window->waitForLine("recorded "), "recorded Record 1 F708 0 96");
    EXPECT_EQ(window->waitForLine("state "), "state 0 0 caps 0 0 0 0 1 label -");
    ASSERT_TRUE(click("85"));
    EXPECT_EQ(window->waitForLine("state "), "state 0 1 caps 0 0 0 0 1 label -");
    ASSERT_TRUE(xdotool({"mousemove", "--window", id, "227", "35", "click", "1"}));
    EXPECT_EQ(window->waitForLine("recorded "), "recorded Record 0 F708 0 96");
    EXPECT_EQ(window->waitForLine("state "), "state 0 1 caps 0 0 0 0 0 label Click to record shortcut");
    EXPECT_EQ(window->waitForLine("state ", 300), "");
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    EXPECT_EQ(window->waitForLine("state "), "state 0 0 caps 0 0 0 0 0 label Click to record shortcut");
    int reports = 0;
    for (const std::string& seen : window->lines())
        reports += seen.rfind("recorded ", 0) == 0;
    EXPECT_EQ(reports, 5);
    EXPECT_EQ(bells.count(), 3);
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
}

// The combo box (L 4 on a box 100 wide at (40, 40)): the chosen entry's row
// lies over the box, 4 points left of it and 1 below its top, the menu at
// least 104 wide; choosing another entry changes the selection once.
TEST_F(MenusTest, TheComboBoxOpensWithItsEntryOverTheBox)
{
    start();
    auto window = runner({"-combo"});
    ASSERT_FALSE(focusedWindow(*window).empty()) << window->errorOutput();
    ASSERT_TRUE(xdotool({"key", "c"}));
    const std::string line = window->waitForLine("menu window ");
    ASSERT_FALSE(line.empty()) << window->errorOutput();
    const std::string menu = line.substr(12);
    const PixelImage shown = KivoTest::grabUntilGolden([&] { return grab(menu); }, "menu-combo", 1);
    EXPECT_TRUE(matchesGolden(shown, "menu-combo", 1));
    EXPECT_GE(shown.width, 104);
    TestProcess where({"xdotool", "getwindowgeometry", menu}, server->display());
    // The content at (100, 100); the second row's top 4 + 22 points into the menu.
    EXPECT_EQ(where.waitForLine("  Position: ", 5000).substr(0, 20), "  Position: 136,115 ");
    where.wait();
    ASSERT_TRUE(xdotool({"key", "Down", "Down", "Down", "Return"}));
    EXPECT_EQ(window->waitForLine("selection changed"), "selection changed 2");
    EXPECT_EQ(window->waitForLine("popup returned"), "popup returned selected 2 value Large");
    ASSERT_TRUE(xdotool({"key", "c"}));
    ASSERT_FALSE(window->waitForLine("menu window ").empty());
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    EXPECT_EQ(window->waitForLine("popup returned"), "popup returned selected 2 value Large");
    int changes = 0;
    for (const std::string& seen : window->lines())
        changes += seen.compare(0, 17, "selection changed") == 0;
    EXPECT_EQ(changes, 1);
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
}

} // namespace
