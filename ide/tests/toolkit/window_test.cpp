// The window layer under Xvfb: each test starts its own server (and openbox
// for the "wm" group), shows a compiled project through the window runner,
// drives it with xdotool and reads the window back over its own connection.
#include "ide/toolkit/platform/x11_display.h"
#include "ide/toolkit/platform/x11_pointer.h"
#include "ide/toolkit/vaz_window.h"
#include "ide/toolkit/vaz_window_coordinator.h"
#include "support/gl_pixel_target.h"
#include "support/window_pictures.h"
#include "support/window_test_support.h"
#include "support/x11_test_client.h"
#include "support/xvfb_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

using KivoTest::TestProcess;
using KivoTest::XvfbServer;

const std::string fixture = std::string(KIVO_FIXTURES_DIR) + "/windows/first/App.kivo";

// Mesa draws on llvmpipe, the same picture on every machine.
std::vector<std::string> glEnvironment()
{
    return {"LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=llvmpipe", "MESA_SHADER_CACHE_DISABLE=true"};
}

class WindowTest : public testing::Test {
protected:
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
        std::vector<std::string> env = glEnvironment();
        env.push_back("XDG_CONFIG_HOME=" + scratch());
        env.push_back("XDG_DATA_HOME=" + scratch());
        // The checkout's resources (the cursor files), whatever an earlier
        // test of this binary set for its own.
        env.push_back(std::string("KIVO_SOURCE_ROOT=") + KIVO_CHECKOUT_DIR + "/");
        return std::make_unique<TestProcess>(argv, server ? server->display() : std::string(), env);
    }

    std::string scratch()
    {
        const char* base = std::getenv("KIVO_TEST_TMP");
        const std::string folder = std::string(base && *base ? base : "/tmp") + "/window-" +
            testing::UnitTest::GetInstance()->current_test_info()->name();
        std::system(("mkdir -p '" + folder + "'").c_str());
        return folder;
    }

    bool xdotool(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return KivoTest::runTool(argv, server->display());
    }

    // The window id the runner printed.
    static std::string windowId(TestProcess& process) { return KivoTest::printedWindowId(process); }

    PixelImage grab(const std::string& id) { return KivoTest::grabStableWindow(server->display(), id); }

    std::unique_ptr<XvfbServer> server;
};

// The first window: the snapshot runner's picture and the golden at 640 x
// 480, then 800 x 600 after xdotool resizes it, then Alt+F4 (openbox) closes it.
TEST_F(WindowTest, FirstWindowShowsTheRootFollowsResizeAndClosesOnAltF4)
{
    start(true);
    auto window = runner({"-at", "100,120", fixture});
    const std::string id = windowId(*window);
    ASSERT_FALSE(id.empty()) << window->errorOutput();
    EXPECT_EQ(window->waitForLine("geometry "), "geometry @Rect(100 200 640 480)");
    ASSERT_FALSE(window->waitForLine("frame ").empty()) << window->errorOutput();
    PixelImage shown = KivoTest::grabUntilGolden([&] { return grab(id); }, "window-first", 1);
    ASSERT_EQ(shown.width, 640);
    ASSERT_EQ(shown.height, 480);

    const std::string snapshotPath = scratch() + "/snapshot.png";
    TestProcess snapshot(
        {KIVO_SNAPSHOT_RUNNER, "-size", "640x480", "-out", snapshotPath, fixture}, "", glEnvironment());
    ASSERT_EQ(snapshot.wait(60000), 0) << snapshot.errorOutput();
    PixelImage expected;
    ASSERT_TRUE(readPng(snapshotPath, expected));
    writePng(scratch() + "/shown.png", shown);
    EXPECT_EQ(compareImages(shown, expected), "");
    EXPECT_TRUE(matchesGolden(shown, "window-first", 1));

    ASSERT_TRUE(xdotool({"windowsize", id, "800", "600"}));
    EXPECT_EQ(window->waitForLine("resized 800 600"), "resized 800 600");
    ASSERT_FALSE(window->waitForLine("frame ").empty());
    PixelImage resized = KivoTest::grabUntilGolden([&] { return grab(id); }, "window-first-800x600", 1);
    ASSERT_EQ(resized.width, 800);
    ASSERT_EQ(resized.height, 600);
    EXPECT_TRUE(matchesGolden(resized, "window-first-800x600", 1));

    // Openbox closes the focused window: the key goes once the window has focus
    // (again, should a loaded machine have swallowed the first).
    ASSERT_TRUE(xdotool({"windowactivate", "--sync", id}));
    ASSERT_TRUE(window->sawLine("became key"));
    std::string closed;
    for (int attempt = 0; attempt < 3 && closed.empty(); ++attempt) {
        ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "alt+F4"}));
        closed = window->waitForLine("closed", 5000);
    }
    EXPECT_EQ(closed, "closed");
    EXPECT_EQ(window->waitForLine("hidden"), "hidden");
    EXPECT_EQ(window->wait(), 0);
}

// Geometry in points from the bottom left: the text of a window placed at X11
// (100, 120), restored texts with their checks, the maximum clipping.
TEST_F(WindowTest, RestoredGeometryIsCheckedAndClipped)
{
    start(true);
    struct Case {
        std::vector<std::string> args;
        const char* geometry;
    } cases[] = {
        {{"-restore", "@Rect(200 100 500 300)"}, "geometry @Rect(200 100 500 300)"},
        // Out of int: nothing changes.
        {{"-restore", "@Rect(0 0 99999999999 10)"}, "geometry @Rect(100 200 640 480)"},
        {{"-restore", "@Rect(1 2 3)"}, "geometry @Rect(100 200 640 480)"},
        {{"-restore", "Rect(1 2 3 4)"}, "geometry @Rect(100 200 640 480)"},
        {{"-max", "500x400", "-restore", "@Rect(10 20 900 700)"}, "geometry @Rect(10 20 500 400)"},
        // Off every screen: onto the first screen's top left.
        {{"-restore", "@Rect(5000 5000 640 480)"}, "geometry @Rect(0 320 640 480)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-at", "100,120"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(fixture);
        auto window = runner(args);
        EXPECT_EQ(window->waitForLine("geometry "), c.geometry) << c.args.back() << window->errorOutput();
        window->signal(SIGTERM);
        EXPECT_EQ(window->wait(), 0);
    }
}

// Without a display (unset or dead) a window program says why and ends with 1.
TEST_F(WindowTest, NoDisplayEndsWithTheXLine)
{
    if (KivoTest::x11TestsDisabled())
        GTEST_SKIP() << "KIVO_NO_X11=1";
    auto unset = runner({fixture});
    EXPECT_EQ(unset->wait(60000), 1);
    EXPECT_NE(unset->errorOutput().find("cannot open X display \"\": DISPLAY is not set"), std::string::npos)
        << unset->errorOutput();
    std::vector<std::string> argv = {KIVO_WINDOW_RUNNER, fixture};
    TestProcess dead(argv, ":4242", glEnvironment());
    EXPECT_EQ(dead.wait(60000), 1);
    EXPECT_NE(dead.errorOutput().find("cannot open X display \":4242\": "), std::string::npos) << dead.errorOutput();
    // Commands that show no window never connect.
    for (const std::string& display : {std::string(), std::string(":4242")}) {
        TestProcess version({KIVO_EXECUTABLE, "-version"}, display);
        EXPECT_EQ(version.wait(60000), 0) << display << ": " << version.errorOutput();
        TestProcess compile({KIVO_EXECUTABLE, "-compile", fixture}, display, {"XDG_CACHE_HOME=" + scratch()});
        EXPECT_EQ(compile.wait(60000), 0) << display << ": " << compile.errorOutput();
    }
}

// Pointer input from xdotool reaches the window's operations.
TEST_F(WindowTest, PointerInputReachesTheWindow)
{
    start(true);
    auto window = runner({"-at", "100,120", fixture});
    const std::string id = windowId(*window);
    ASSERT_FALSE(id.empty()) << window->errorOutput();
    ASSERT_FALSE(window->waitForLine("frame ").empty());
    ASSERT_TRUE(xdotool({"mousemove", "--window", id, "50", "60", "click", "1"}));
    EXPECT_EQ(window->waitForLine("touch 0"), "touch 0 0.078125 0.125");
    EXPECT_EQ(window->waitForLine("touch 1"), "touch 1 0.078125 0.125");
    ASSERT_TRUE(xdotool({"mousedown", "1", "mousemove", "--window", id, "80", "90", "mouseup", "1"}));
    EXPECT_EQ(window->waitForLine("touch 2"), "touch 2 0.125 0.1875");
    ASSERT_TRUE(xdotool({"click", "3"}));
    EXPECT_NE(window->waitForLine("mouse 3"), "");
    EXPECT_NE(window->waitForLine("mouse 5"), "");
    EXPECT_NE(window->waitForLine("mouse 4"), "");
    ASSERT_TRUE(xdotool({"click", "4"}));
    EXPECT_EQ(window->waitForLine("wheel "), "wheel 0 0 20");
    ASSERT_TRUE(xdotool({"keydown", "shift", "keyup", "shift"}));
    EXPECT_EQ(window->waitForLine("key 0"), "key 0 12 0 0");
    EXPECT_EQ(window->waitForLine("key 1"), "key 1 12 1 0");
    window->signal(SIGTERM);
    EXPECT_EQ(window->waitForLine("hidden"), "hidden");
    EXPECT_EQ(window->wait(), 0);
}

// Context clicks: Control with the left button is one (kind 5) and no touch,
// the secondary button gives kinds 3, 5, 4; style 0x8000 takes none from either.
TEST_F(WindowTest, ContextClicksFollowControlAndTheStyle)
{
    start(true);
    for (const bool refused : {false, true}) {
        std::vector<std::string> args = {"-at", "100,120"};
        if (refused)
            args.insert(args.end(), {"-style", "0x8000"});
        args.push_back(fixture);
        auto window = runner(args);
        const std::string id = windowId(*window);
        ASSERT_FALSE(id.empty()) << window->errorOutput();
        ASSERT_FALSE(window->waitForLine("frame ").empty());
        ASSERT_TRUE(
            xdotool({"mousemove", "--window", id, "50", "60", "keydown", "ctrl", "click", "1", "keyup", "ctrl"}));
        ASSERT_TRUE(xdotool({"click", "3"}));
        EXPECT_EQ(window->waitForLine("mouse 4"), "mouse 4 0.078125 0.125 0") << refused;
        window->signal(SIGTERM);
        EXPECT_EQ(window->wait(), 0);
        int touches = 0, contextClicks = 0, secondaryDowns = 0;
        for (const std::string& line : window->lines()) {
            touches += line.compare(0, 6, "touch ") == 0;
            contextClicks += line.compare(0, 8, "mouse 5 ") == 0;
            secondaryDowns += line.compare(0, 8, "mouse 3 ") == 0;
        }
        EXPECT_EQ(touches, 0) << refused;
        EXPECT_EQ(contextClicks, refused ? 0 : 2) << refused;
        EXPECT_EQ(secondaryDowns, 1) << refused;
    }
}

// SIGTERM quits the orderly way: aboutToQuit once, the window hidden with its
// pending geometry written, status 0; the next start restores it there.
TEST_F(WindowTest, TerminationWritesTheGeometryThatTheNextStartRestores)
{
    start(true);
    auto first = runner({"-at", "100,120", "-autosave", "main", "-autosave-delay", "600000", fixture});
    const std::string id = windowId(*first);
    ASSERT_FALSE(id.empty()) << first->errorOutput();
    ASSERT_FALSE(first->waitForLine("frame ").empty());
    // Three moves within the delay: one write, the last geometry, at the end.
    for (const char* x : {"150", "200", "250"})
        ASSERT_TRUE(xdotool({"windowmove", "--sync", id, x, "140"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    first->signal(SIGTERM);
    EXPECT_EQ(first->waitForLine("about to quit"), "about to quit");
    const std::string saved = first->waitForLine("saved ");
    EXPECT_EQ(first->waitForLine("hidden"), "hidden");
    EXPECT_EQ(first->wait(), 0);
    int quits = 0, saves = 0;
    for (const std::string& line : first->lines()) {
        quits += line == "about to quit";
        saves += line.compare(0, 6, "saved ") == 0;
    }
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(saves, 1);
    ASSERT_FALSE(saved.empty());
    const std::string text = saved.substr(6);
    // The window manager may place the frame a little differently; x follows the last move.
    EXPECT_EQ(text.compare(0, 10, "@Rect(250 "), 0) << text;

    auto second = runner({"-autosave", "main", fixture});
    EXPECT_EQ(second->waitForLine("geometry "), "geometry " + text);
    second->signal(SIGTERM);
    EXPECT_EQ(second->wait(), 0);
}

// The server goes away: one line, aboutToQuit, status 1.
TEST_F(WindowTest, LostConnectionEndsTheRun)
{
    start(false);
    auto window = runner({fixture});
    ASSERT_FALSE(window->waitForLine("frame ").empty()) << window->errorOutput();
    // Stopped while the window is idle: Mesa's software rasteriser loops for
    // ever when the server goes in the middle of its swap (the request limit
    // of a broken connection reads 0).
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    server->stop();
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_EQ(window->waitForLine("about to quit", 20000), "about to quit");
    EXPECT_EQ(window->wait(5000), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(20));
    std::string output;
    for (const std::string& line : window->lines())
        output += line + "\n";
    EXPECT_NE(window->errorOutput().find("X connection lost"), std::string::npos) << output << window->errorOutput();
}

// Focus: the window becomes key and the application active; another
// client's window takes focus away and gives it back: active once each way.
TEST_F(WindowTest, FocusMakesTheApplicationActive)
{
    start(true);
    auto window = runner({"-at", "100,120", fixture});
    const std::string id = windowId(*window);
    ASSERT_FALSE(id.empty()) << window->errorOutput();
    ASSERT_TRUE(window->sawLine("became key"));
    ASSERT_TRUE(window->sawLine("active 1"));
    // Another client: a second runner.
    auto other = runner({"-at", "800,400", "-size", "200x200", fixture});
    const std::string otherId = windowId(*other);
    ASSERT_FALSE(otherId.empty());
    ASSERT_TRUE(other->sawLine("frame "));
    ASSERT_TRUE(xdotool({"windowactivate", "--sync", otherId}));
    EXPECT_TRUE(window->sawLine("resigned key"));
    EXPECT_TRUE(window->sawLine("active 0"));
    ASSERT_TRUE(xdotool({"windowactivate", "--sync", id}));
    EXPECT_EQ(window->waitForLine("became key"), "became key");
    EXPECT_EQ(window->waitForLine("active 1"), "active 1");
    // A held space bar: changed once each way; the repeats are flagged.
    ASSERT_TRUE(xdotool({"keydown", "space", "sleep", "1", "keyup", "space"}));
    EXPECT_EQ(window->waitForLine("space "), "space 1");
    EXPECT_EQ(window->waitForLine("space "), "space 0");
    int actives = 0, repeats = 0, spaceChanges = 0;
    for (const std::string& line : window->lines()) {
        actives += line == "active 1";
        spaceChanges += line.compare(0, 6, "space ") == 0;
        repeats += line.compare(0, 6, "key 0 ") == 0 && line.back() == '1';
    }
    EXPECT_EQ(actives, 2);
    EXPECT_EQ(spaceChanges, 2);
    EXPECT_GT(repeats, 0);
    window->signal(SIGTERM);
    other->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
    EXPECT_EQ(other->wait(), 0);
}

// Moves are coalesced to one hover move per frame (style 0x20000: every
// one); a burst of keys arrives complete and in order.
TEST_F(WindowTest, MovesCoalesceAndKeysKeepTheirOrder)
{
    start(true);
    for (const char* style : {"0", "0x20000"}) {
        auto window = runner({"-at", "100,120", "-style", style, fixture});
        const std::string id = windowId(*window);
        ASSERT_FALSE(id.empty()) << window->errorOutput();
        ASSERT_TRUE(window->sawLine("became key"));
        ASSERT_TRUE(xdotool({"mousemove", "--window", id, "5", "5"}));
        ASSERT_TRUE(window->sawLine("mouse 0"));
        std::vector<std::string> moves;
        for (int i = 1; i <= 10; ++i) {
            moves.insert(moves.end(), {"mousemove", "--window", id, std::to_string(10 + i * 10), "100"});
        }
        const size_t before = window->lines().size();
        ASSERT_TRUE(xdotool(moves));
        // The last position arrives in any case.
        EXPECT_EQ(window->waitForLine("mouse 1 0.171875"), "mouse 1 0.171875 0.208333 0");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        window->sawLine("never", 0);
        int hoverMoves = 0;
        for (size_t i = before; i < window->lines().size(); ++i)
            hoverMoves += window->lines()[i].compare(0, 8, "mouse 1 ") == 0 &&
                window->lines()[i].find(" 0.208333 ") != std::string::npos;
        if (std::string(style) == "0")
            EXPECT_LE(hoverMoves, 3);
        else
            EXPECT_EQ(hoverMoves, 10);

        if (std::string(style) == "0") {
            const std::string text = "thequickbrownfoxjumpsoverthelazydogthequickbrownfoxjumpsoverthelazydog"
                                     "thequickbrownfoxjumpsoverthelazy";
            ASSERT_TRUE(xdotool({"type", "--delay", "0", text}));
            std::vector<int> codes;
            for (int i = 0; i < 200 && codes.size() < text.size(); ++i) {
                const std::string line = window->waitForLine("key 0 ", 5000);
                if (line.empty())
                    break;
                codes.push_back(std::stoi(line.substr(6)));
            }
            ASSERT_EQ(codes.size(), text.size());
            for (size_t i = 0; i < text.size(); ++i)
                EXPECT_EQ(codes[i], 29 + (text[i] - 'a')) << i;
        }
        window->signal(SIGTERM);
        EXPECT_EQ(window->wait(), 0);
    }
}

// A second start hands its URL or files to the first; none means reopen.
TEST_F(WindowTest, SecondStartHandsItsArgumentsToTheFirst)
{
    start(false);
    // A short folder of its own: the socket's path must fit the 108 bytes a
    // local socket's address holds, which a deep checkout's scratch folder
    // passes.
    char shortFolder[] = "/tmp/kivo-rt-XXXXXX";
    ASSERT_NE(::mkdtemp(shortFolder), nullptr);
    const std::string runtime = shortFolder;
    struct RemoveFolder {
        std::string path;
        ~RemoveFolder() { std::filesystem::remove_all(path); }
    } removeRuntime{runtime};
    std::vector<std::string> env = glEnvironment();
    env.push_back("XDG_RUNTIME_DIR=" + runtime);
    TestProcess first({KIVO_WINDOW_RUNNER, "-listen", fixture}, server->display(), env);
    ASSERT_EQ(first.waitForLine("listen"), "listening") << first.errorOutput();
    auto forward = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv = {KIVO_WINDOW_RUNNER, "-forward"};
        argv.insert(argv.end(), args.begin(), args.end());
        TestProcess second(argv, server->display(), env);
        return second.wait();
    };
    EXPECT_EQ(forward({"kivo://x"}), 0);
    EXPECT_EQ(first.waitForLine("open "), "open url kivo://x");
    EXPECT_EQ(forward({"/tmp/a b.kivo", "\xc3\xbc.kivo"}), 0);
    EXPECT_EQ(first.waitForLine("open "), "open file /tmp/a b.kivo");
    EXPECT_EQ(first.waitForLine("open "), "open file \xc3\xbc.kivo");
    EXPECT_EQ(forward({}), 0);
    EXPECT_EQ(first.waitForLine("reopen"), "reopen");
    // More than 64 KiB, or bytes that are no UTF-8 (sent raw, as another
    // program could): refused, nothing emitted.
    EXPECT_EQ(forward({std::string(70000, 'a')}), 1);
    const std::string script = "import socket,sys\n"
                               "s=socket.socket(socket.AF_UNIX)\n"
                               "s.connect(sys.argv[1])\n"
                               "s.sendall(b'\\xff\\xfe\\x00')\n"
                               "s.shutdown(socket.SHUT_WR)\n"
                               "print('answer', len(s.recv(1)))\n";
    TestProcess raw({"/usr/bin/python3", "-c", script, runtime + "/kivo/instance"}, "", {});
    EXPECT_EQ(raw.waitForLine("answer"), "answer 0") << raw.errorOutput();
    EXPECT_EQ(forward({"kivo://after"}), 0);
    EXPECT_EQ(first.waitForLine("open "), "open url kivo://after");
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(), 0);
    // Without an instance nobody takes them.
    EXPECT_EQ(forward({"kivo://x"}), 1);
}

// The pointer's cursor as each mouse area asks for it, read back from the
// server: the table's shapes (3 and 4, 5 and 6 the same), the hidden cursor
// invisible, and the strip of all eighteen against the golden. Typing hides
// the pointer until the mouse moves, never while a button is held.
TEST_F(WindowTest, CursorsFollowTheAreasAndTypingHidesThePointer)
{
    start(true);
    const std::string cursors = std::string(KIVO_FIXTURES_DIR) + "/windows/cursors/App.kivo";
    auto window = runner({"-at", "100,120", "-hide-pointer-on-key", cursors});
    const std::string id = windowId(*window);
    ASSERT_FALSE(id.empty()) << window->errorOutput();
    ASSERT_TRUE(window->sawLine("became key"));
    ASSERT_FALSE(window->waitForLine("frame ").empty());
    // The cursor once the window has heard the move to the cell's centre and
    // the server shows a cursor other than the one before (neighbouring cells
    // differ): a busy machine applies it a moment after the line.
    auto cursorWhen = [&](const std::function<bool(const KivoTest::CursorImage&)>& wanted) {
        KivoTest::CursorImage image;
        for (int waited = 0; waited < 50; ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            image = KivoTest::readCursorImage(server->display());
            if (wanted(image))
                break;
        }
        return image;
    };
    KivoTest::CursorImage shown = KivoTest::readCursorImage(server->display());
    auto cursorOver = [&](int cell) {
        const int x = 10 + (cell % 6) * 105 + 50, y = 10 + (cell / 6) * 105 + 50;
        EXPECT_TRUE(xdotool({"mousemove", "--window", id, std::to_string(x), std::to_string(y)}));
        char expected[64];
        std::snprintf(expected, sizeof expected, "mouse 1 %g %g", x / 640.0, y / 480.0);
        EXPECT_EQ(window->waitForLine(expected, 5000).compare(0, std::strlen(expected), expected), 0) << expected;
        const std::vector<uint32_t> before = shown.pixels;
        shown = cursorWhen([&](const KivoTest::CursorImage& image) { return image.pixels != before; });
        return shown;
    };
    std::vector<KivoTest::CursorImage> images;
    for (int cell = 0; cell < 18; ++cell) {
        images.push_back(cursorOver(cell));
        ASSERT_NE(images.back().serial, 0u) << cell;
    }
    EXPECT_EQ(images[3].pixels, images[5].pixels); // SizeVertical, SplitVertical: shapes 4 and 3
    EXPECT_EQ(images[4].pixels, images[6].pixels); // SizeHorizontal, SplitHorizontal: 6 and 5
    EXPECT_TRUE(images[10].transparent()) << window->errorOutput();
    for (int a = 0; a < 18; ++a) {
        EXPECT_EQ(a == 10, images[a].transparent()) << a;
        for (int b = a + 1; b < 18; ++b) {
            if ((a == 3 && b == 5) || (a == 4 && b == 6))
                continue;
            EXPECT_NE(images[a].pixels, images[b].pixels) << a << " " << b;
        }
    }
    // The strip: each cursor centred in a cell of 48 x 48 on light grey,
    // its hot spot marked by no pixel (the cursor's own picture only).
    PixelImage strip;
    strip.width = 18 * 48;
    strip.height = 48;
    strip.pixels.assign(size_t(strip.width) * 48, 0xFFE0E0E0u);
    for (int cell = 0; cell < 18; ++cell) {
        const KivoTest::CursorImage& image = images[cell];
        const int left = cell * 48 + (48 - image.width) / 2, top = (48 - image.height) / 2;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                const int px = left + x, py = top + y;
                if (px < cell * 48 || px >= cell * 48 + 48 || py < 0 || py >= 48)
                    continue;
                // Premultiplied 0xAARRGGBB over the grey, into RGBA bytes.
                const uint32_t word = image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
                const uint32_t alpha = word >> 24;
                auto over = [&](uint32_t channel) { return channel + (0xE0 * (255 - alpha) + 127) / 255; };
                const uint32_t r = over((word >> 16) & 0xFF), g = over((word >> 8) & 0xFF), b = over(word & 0xFF);
                strip.pixels[size_t(py) * size_t(strip.width) + size_t(px)] = 0xFF000000u | (b << 16) | (g << 8) | r;
            }
        }
    }
    EXPECT_TRUE(matchesGolden(strip, "window-cursors", 1));

    // Typing over the pointing hand hides the pointer; a move brings it back.
    const KivoTest::CursorImage hand = cursorOver(7);
    ASSERT_TRUE(xdotool({"key", "h"}));
    EXPECT_EQ(window->waitForLine("pointer hidden"), "pointer hidden 1");
    EXPECT_TRUE(cursorWhen([](const KivoTest::CursorImage& image) { return image.transparent(); }).transparent());
    ASSERT_TRUE(xdotool({"mousemove_relative", "3", "0"}));
    EXPECT_EQ(window->waitForLine("pointer hidden"), "pointer hidden 0");
    EXPECT_EQ(cursorWhen([&](const KivoTest::CursorImage& image) { return image.pixels == hand.pixels; }).pixels,
        hand.pixels);
    // With a button held the key hides nothing.
    ASSERT_TRUE(xdotool({"mousedown", "1", "key", "h"}));
    ASSERT_FALSE(window->waitForLine("key 1 ").empty());
    EXPECT_EQ(window->waitForLine("pointer hidden", 500), "");
    EXPECT_FALSE(KivoTest::readCursorImage(server->display()).transparent());
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
}

// The custom title strip (style 0x8): a press at y 1 moves a fixed-size
// window through the window manager, resizes a resizable one from its top
// margin, and never moves it with Control held or from the buttons.
TEST_F(WindowTest, TheCustomTitleStripMovesAFixedWindow)
{
    start(true);
    auto geometryOf = [&](const std::string& id) {
        TestProcess tool({"xdotool", "getwindowgeometry", id}, server->display());
        const std::string position = tool.waitForLine("  Position: ", 5000);
        const std::string size = tool.waitForLine("  Geometry: ", 5000);
        tool.wait();
        return position.substr(0, position.find(" (")) + size;
    };
    auto pressAndDrag = [&](const std::string& id, const std::string& x, bool control) {
        std::vector<std::string> args;
        if (control)
            args = {"keydown", "ctrl"};
        args.insert(args.end(),
            {"mousemove", "--window", id, x, "1", "mousedown", "1", "sleep", "0.3", "mousemove_relative", "--", "40",
                "-30", "sleep", "0.3", "mouseup", "1"});
        if (control)
            args.insert(args.end(), {"keyup", "ctrl"});
        ASSERT_TRUE(xdotool(args));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    };
    {
        auto window = runner({"-at", "100,120", "-style", "0x8", "-fixed", fixture});
        const std::string id = windowId(*window);
        ASSERT_FALSE(id.empty()) << window->errorOutput();
        ASSERT_TRUE(window->sawLine("became key"));
        ASSERT_FALSE(window->waitForLine("frame ").empty());
        const std::string before = geometryOf(id);
        EXPECT_EQ(before, "  Position: 100,120  Geometry: 640x480");
        pressAndDrag(id, "60", false); // in the buttons
        EXPECT_EQ(geometryOf(id), before);
        pressAndDrag(id, "300", true);
        EXPECT_EQ(geometryOf(id), before);
        pressAndDrag(id, "300", false);
        EXPECT_EQ(geometryOf(id), "  Position: 140,90  Geometry: 640x480");
        window->signal(SIGTERM);
        EXPECT_EQ(window->wait(), 0);
    }
    {
        auto window = runner({"-at", "100,120", "-style", "0x8", fixture});
        const std::string id = windowId(*window);
        ASSERT_FALSE(id.empty()) << window->errorOutput();
        ASSERT_TRUE(window->sawLine("became key"));
        ASSERT_FALSE(window->waitForLine("frame ").empty());
        pressAndDrag(id, "300", false);
        // The top edge followed the pointer up; the left edge stayed.
        EXPECT_EQ(geometryOf(id), "  Position: 100,90  Geometry: 640x510");
        // A live resize, from the press to the manager's release of the
        // pointer (its ungrab, or else the next move without the button).
        EXPECT_EQ(window->waitForLine("live resize"), "live resize 1");
        ASSERT_TRUE(xdotool({"mousemove_relative", "2", "2"}));
        EXPECT_EQ(window->waitForLine("live resize"), "live resize 0");
        window->signal(SIGTERM);
        EXPECT_EQ(window->wait(), 0);
    }
}

// A transient child (style 0x308) below the owner's rectangle (10, 10, 110,
// 40): its top 4 points below, the owner's keys reaching it; the next child,
// Escape and a press in the owner (which no touch follows) close it.
TEST_F(WindowTest, ATransientChildShowsBelowItsRectangleAndCloses)
{
    start(true);
    auto window = runner({"-at", "100,120", fixture});
    const std::string id = windowId(*window);
    ASSERT_FALSE(id.empty()) << window->errorOutput();
    ASSERT_TRUE(window->sawLine("became key"));
    ASSERT_FALSE(window->waitForLine("frame ").empty());
    window->signal(SIGUSR1);
    const std::string child = window->waitForLine("child 1 window ");
    ASSERT_FALSE(child.empty());
    EXPECT_EQ(window->waitForLine("child 1 geometry"), "child 1 geometry @Rect(110 536 200 100)");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    TestProcess tool({"xdotool", "getwindowgeometry", child.substr(15)}, server->display());
    EXPECT_EQ(tool.waitForLine("  Position: ", 5000).substr(0, 20), "  Position: 110,164 ");
    tool.wait();
    ASSERT_TRUE(xdotool({"key", "a"}));
    EXPECT_EQ(window->waitForLine("child 1 key 0"), "child 1 key 0 29");
    window->signal(SIGUSR1);
    EXPECT_EQ(window->waitForLine("child 1 closed"), "child 1 closed");
    EXPECT_FALSE(window->waitForLine("child 2 geometry").empty());
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    EXPECT_EQ(window->waitForLine("child 2 closed"), "child 2 closed");
    window->signal(SIGUSR1);
    EXPECT_FALSE(window->waitForLine("child 3 geometry").empty());
    ASSERT_TRUE(xdotool({"mousemove", "--window", id, "300", "300", "click", "1"}));
    EXPECT_EQ(window->waitForLine("child 3 closed"), "child 3 closed");
    ASSERT_TRUE(xdotool({"click", "1"}));
    EXPECT_EQ(window->waitForLine("touch "), "touch 0 0.46875 0.625");
    int ownerKeys = 0, touches = 0;
    for (const std::string& line : window->lines()) {
        ownerKeys += line.compare(0, 6, "key 0 ") == 0;
        touches += line.compare(0, 8, "touch 0 ") == 0;
    }
    EXPECT_EQ(ownerKeys, 0);
    EXPECT_EQ(touches, 1);
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
}

// Keys typed in a row into a focused text field each show, without the
// window painting every frame: a change made while a frame paints (the
// field writes defaults of its own as it first paints) leaves the next
// change a way to the window.
TEST_F(WindowTest, EveryKeyTypedIntoATextFieldShows)
{
    start(true);
    auto window = runner({"-size", "240x64", std::string(KIVO_FIXTURES_DIR) + "/windows/typing/App.kivo"});
    const std::string id = windowId(*window);
    ASSERT_FALSE(id.empty()) << window->errorOutput();
    ASSERT_TRUE(window->sawLine("became key")) << window->errorOutput();
    ASSERT_FALSE(window->waitForLine("frame ").empty());
    ASSERT_TRUE(xdotool({"type", "--delay", "60", "abc"}));
    ASSERT_FALSE(window->waitForLine("key 1 31 ").empty()) << "the last key did not arrive";
    // A frame's time and the server's copy of the swap.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(KivoTest::showsGolden([&] { return grab(id); }, "window-typed-abc", 1));
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
}

// The mouse wheel over a text field whose text is taller than it scrolls
// the text: three steps down from the first line.
TEST_F(WindowTest, TheWheelScrollsATallTextField)
{
    start(true);
    auto window = runner({"-size", "200x120", std::string(KIVO_FIXTURES_DIR) + "/windows/wheel_field/App.kivo"});
    const std::string id = windowId(*window);
    ASSERT_FALSE(id.empty()) << window->errorOutput();
    ASSERT_FALSE(window->waitForLine("frame ").empty()) << window->errorOutput();
    ASSERT_TRUE(xdotool({"mousemove", "--window", id, "100", "60"}));
    ASSERT_TRUE(window->sawLine("mouse 0"));
    ASSERT_TRUE(xdotool({"click", "--repeat", "3", "--delay", "60", "5"}));
    for (int step = 0; step < 3; ++step)
        ASSERT_FALSE(window->waitForLine("wheel ").empty()) << step;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(KivoTest::showsGolden([&] { return grab(id); }, "window-wheel-field", 1));
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
}

// A burst from XTEST: 10,000 motions with 100 keys among them. Every key
// arrives in order, at most one hover move reaches the window per frame, and
// frames go on being painted while the burst is taken in.
TEST_F(WindowTest, AMotionBurstKeepsKeysAndFrames)
{
    start(true);
    auto window = runner({"-at", "100,120", "-continuous", fixture});
    const std::string id = windowId(*window);
    ASSERT_FALSE(id.empty()) << window->errorOutput();
    ASSERT_TRUE(window->sawLine("became key"));
    ASSERT_TRUE(xdotool({"mousemove", "--window", id, "5", "5"}));
    ASSERT_TRUE(window->sawLine("mouse 0"));
    const std::string script = "import sys, time\n"
                               "from Xlib import X, XK, display\n"
                               "from Xlib.ext import xtest\n"
                               "d = display.Display()\n"
                               "codes = [d.keysym_to_keycode(XK.string_to_keysym(c)) for c in 'abcdefghij']\n"
                               "start = time.monotonic()\n"
                               "for i in range(10000):\n"
                               "    xtest.fake_input(d, X.MotionNotify, x=110 + i % 600, y=130 + (i * 7) % 400)\n"
                               "    if i % 100 == 99:\n"
                               "        k = codes[(i // 100) % 10]\n"
                               "        xtest.fake_input(d, X.KeyPress, k)\n"
                               "        xtest.fake_input(d, X.KeyRelease, k)\n"
                               "d.sync()\n"
                               "print('sent %.2f' % (time.monotonic() - start))\n";
    TestProcess burst({"/usr/bin/python3", "-c", script}, server->display(), {});
    EXPECT_FALSE(burst.waitForLine("sent ", 60000).empty()) << burst.errorOutput();
    EXPECT_EQ(burst.wait(), 0);
    std::vector<int> codes;
    for (int i = 0; i < 100; ++i) {
        const std::string line = window->waitForLine("key 0 ", 10000);
        if (line.empty())
            break;
        codes.push_back(std::stoi(line.substr(6)));
    }
    ASSERT_EQ(codes.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(codes[i], 29 + i % 10) << i;
    // The last motion arrives; then count hover moves between frames.
    EXPECT_FALSE(window->waitForLine("mouse 1 0.6390", 10000).empty());
    int frames = 0, movesSinceFrame = 0, mostMoves = 0, moves = 0;
    bool inBurst = false;
    for (const std::string& line : window->lines()) {
        if (line.compare(0, 8, "mouse 1 ") == 0) {
            inBurst = true;
            ++moves;
            mostMoves = std::max(mostMoves, ++movesSinceFrame);
        } else if (line.compare(0, 6, "frame ") == 0) {
            movesSinceFrame = 0;
            frames += inBurst;
        }
    }
    EXPECT_LE(mostMoves, 1);
    EXPECT_GT(moves, 1);
    EXPECT_GT(frames, 1);
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
}

// The menu control: hidden when set, its "active" true while the window is
// key and false once another client's window has the focus.
TEST_F(WindowTest, TheMenuControlFollowsTheKeyState)
{
    start(true);
    auto window =
        runner({"-at", "100,120", "-menu-control", std::string(KIVO_FIXTURES_DIR) + "/windows/menu_control/App.kivo"});
    const std::string id = windowId(*window);
    ASSERT_FALSE(id.empty()) << window->errorOutput();
    EXPECT_TRUE(window->sawLine("menu control visible 0"));
    EXPECT_EQ(window->waitForLine("menu control active"), "menu control active 1");
    auto other = runner({"-at", "800,400", "-size", "200x200", fixture});
    const std::string otherId = windowId(*other);
    ASSERT_FALSE(otherId.empty());
    ASSERT_TRUE(xdotool({"windowactivate", "--sync", otherId}));
    EXPECT_EQ(window->waitForLine("menu control active"), "menu control active 0");
    ASSERT_TRUE(xdotool({"windowactivate", "--sync", id}));
    EXPECT_EQ(window->waitForLine("menu control active"), "menu control active 1");
    window->signal(SIGTERM);
    other->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
    EXPECT_EQ(other->wait(), 0);
}

TEST(WindowLayer, TheSelectionColourIsTheLightBlue)
{
    VazWindowCoordinator::updateSelectionColor();
    EXPECT_EQ(Color(uint64_t(Color::selectionColor())).name(), KString("#B3D7FF"));
}

// A sheet: centred on its parent with its top 28.5 points below the
// parent's top, the parent's clicks and keys dropped while it shows; closed
// by the window manager's close (Alt+F4), it ends with closed, hidden and sheetEnded.
TEST_F(WindowTest, ASheetBlocksItsParent)
{
    start(true);
    auto window = runner({"-at", "100,120", fixture});
    const std::string id = windowId(*window);
    ASSERT_FALSE(id.empty()) << window->errorOutput();
    ASSERT_TRUE(window->sawLine("became key"));
    ASSERT_FALSE(window->waitForLine("frame ").empty());
    window->signal(SIGUSR2);
    EXPECT_EQ(window->waitForLine("sheet will begin"), "sheet will begin");
    const std::string sheet = window->waitForLine("sheet window ");
    ASSERT_FALSE(sheet.empty());
    // Parent @Rect(100 200 640 480): x 100 + 170, top 680 - 28.5 floored.
    EXPECT_EQ(window->waitForLine("sheet geometry"), "sheet geometry @Rect(270 451 300 200)");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(xdotool({"mousemove", "--window", id, "600", "400", "click", "1"}));
    // A key sent to the parent itself (the focus is the sheet's).
    ASSERT_TRUE(xdotool({"key", "--window", id, "a"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Openbox closes the focused sheet (again, should a loaded machine have swallowed the first).
    std::string closed;
    for (int attempt = 0; attempt < 3 && closed.empty(); ++attempt) {
        ASSERT_TRUE(xdotool({"windowactivate", "--sync", sheet.substr(13)}));
        ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "alt+F4"}));
        closed = window->waitForLine("sheet closed", 5000);
    }
    EXPECT_EQ(closed, "sheet closed");
    EXPECT_EQ(window->waitForLine("sheet hidden"), "sheet hidden");
    EXPECT_EQ(window->waitForLine("sheet ended"), "sheet ended");
    for (const std::string& line : window->lines()) {
        EXPECT_NE(line.compare(0, 6, "touch "), 0) << line;
        EXPECT_NE(line.compare(0, 6, "key 0 "), 0) << line;
    }
    // Input reaches the parent again.
    ASSERT_TRUE(xdotool({"mousemove", "--window", id, "600", "400", "click", "1"}));
    EXPECT_EQ(window->waitForLine("touch 0"), "touch 0 0.9375 0.833333");
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
}

const std::string popoverFixture = std::string(KIVO_FIXTURES_DIR) + "/windows/popover/App.kivo";

// A transient popover (style 0x20): centred below the anchor's rectangle
// (200, 100, 260, 130), sized by its item, drawn as the golden; it takes the
// keyboard, hears its own presses, and a press outside it (on the desktop or
// in the anchor) closes it and gives the keyboard back.
TEST_F(WindowTest, ATransientPopoverShowsBelowItsAnchorAndClosesOnAnOutsidePress)
{
    start(true);
    auto window = runner({"-at", "100,120", "-popover", "0x20", "-popover-file", popoverFixture, fixture});
    const std::string id = windowId(*window);
    ASSERT_FALSE(id.empty()) << window->errorOutput();
    ASSERT_TRUE(window->sawLine("became key"));
    ASSERT_FALSE(window->waitForLine("frame ").empty());
    window->signal(SIGUSR1);
    const std::string popover = window->waitForLine("popover window ");
    ASSERT_FALSE(popover.empty()) << window->errorOutput();
    const std::string popoverId = popover.substr(15);
    // Anchor @Rect(100 200 640 480): centre x 330, top 680 - 130.
    EXPECT_EQ(window->waitForLine("popover geometry"), "popover geometry @Rect(230 430 200 120)");
    EXPECT_EQ(window->waitForLine("popover became key"), "popover became key");
    {
        TestProcess tool({"xdotool", "getwindowgeometry", popoverId}, server->display());
        EXPECT_EQ(tool.waitForLine("  Position: ", 5000).substr(0, 20), "  Position: 230,250 ");
        EXPECT_EQ(tool.waitForLine("  Geometry: ", 5000), "  Geometry: 200x120");
        tool.wait();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(KivoTest::showsGolden([&] { return grab(popoverId); }, "window-popover", 1));
    ASSERT_TRUE(xdotool({"key", "a"}));
    EXPECT_EQ(window->waitForLine("popover key 0"), "popover key 0 29");
    ASSERT_TRUE(xdotool({"mousemove", "--window", popoverId, "100", "60", "click", "1"}));
    EXPECT_EQ(window->waitForLine("popover touch 0"), "popover touch 0 0.5 0.5");
    // On the desktop, outside every window of ours.
    ASSERT_TRUE(xdotool({"mousemove", "1000", "700", "click", "1"}));
    EXPECT_EQ(window->waitForLine("popover closed"), "popover closed");
    EXPECT_EQ(window->waitForLine("popover hidden"), "popover hidden");
    EXPECT_EQ(window->waitForLine("became key"), "became key");
    // Again, closed by a press in the anchor, which the anchor hears.
    window->signal(SIGUSR1);
    EXPECT_FALSE(window->waitForLine("popover geometry").empty());
    EXPECT_EQ(window->waitForLine("popover became key"), "popover became key");
    ASSERT_TRUE(xdotool({"mousemove", "--window", id, "600", "400", "click", "1"}));
    EXPECT_EQ(window->waitForLine("popover closed"), "popover closed");
    EXPECT_EQ(window->waitForLine("touch 0"), "touch 0 0.9375 0.833333");
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
}

// Style 0xE0: the popover hands its hover to the anchor (positions in the
// anchor's content) and never takes the keyboard; it joins the anchor's
// child popups, so a press on the desktop leaves it and one in the anchor
// closes it.
TEST_F(WindowTest, AHoverPopoverHandsItsHoverToTheAnchor)
{
    start(true);
    auto window = runner({"-at", "100,120", "-popover", "0xE0", "-popover-file", popoverFixture, fixture});
    const std::string id = windowId(*window);
    ASSERT_FALSE(id.empty()) << window->errorOutput();
    ASSERT_TRUE(window->sawLine("became key"));
    ASSERT_FALSE(window->waitForLine("frame ").empty());
    window->signal(SIGUSR1);
    const std::string popover = window->waitForLine("popover window ");
    ASSERT_FALSE(popover.empty()) << window->errorOutput();
    const std::string popoverId = popover.substr(15);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Popover (20, 20) is X11 (250, 270), the anchor's (150, 150).
    ASSERT_TRUE(xdotool({"mousemove", "--window", popoverId, "20", "20"}));
    // The hover begins (kind 0) or moves (1) there.
    std::string hover;
    for (int i = 0; i < 20 && hover.find(" 0.234375 0.3125 ") == std::string::npos; ++i)
        hover = window->waitForLine("mouse ", 5000);
    EXPECT_NE(hover.find(" 0.234375 0.3125 "), std::string::npos) << hover;
    ASSERT_TRUE(xdotool({"mousemove", "1000", "700", "click", "1"}));
    EXPECT_EQ(window->waitForLine("mouse 2"), "mouse 2 0 0 0");
    ASSERT_TRUE(xdotool({"mousemove", "--window", id, "600", "400", "click", "1"}));
    EXPECT_EQ(window->waitForLine("popover closed"), "popover closed");
    int closes = 0;
    for (const std::string& line : window->lines()) {
        EXPECT_NE(line.compare(0, 14, "popover mouse "), 0) << line;
        EXPECT_NE(line, "popover became key");
        closes += line == "popover closed";
    }
    EXPECT_EQ(closes, 1);
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
}

// Window flag 0x200 makes the window again, frameless, where it was: the
// same content rectangle, the same picture, and the keyboard focus kept.
TEST_F(WindowTest, FramelessRebuildKeepsGeometryContentAndFocus)
{
    start(true);
    auto window = runner({"-at", "100,120", fixture});
    const std::string id = windowId(*window);
    ASSERT_FALSE(id.empty()) << window->errorOutput();
    ASSERT_TRUE(window->sawLine("became key"));
    ASSERT_FALSE(window->waitForLine("frame ").empty());
    window->signal(SIGRTMIN);
    const std::string rebuilt = window->waitForLine("rebuilt window ");
    ASSERT_FALSE(rebuilt.empty());
    const std::string newId = rebuilt.substr(15);
    EXPECT_NE(newId, id);
    ASSERT_FALSE(window->waitForLine("frame ").empty());
    std::string focused;
    for (int attempt = 0; attempt < 50 && focused != newId; ++attempt) {
        TestProcess tool({"xdotool", "getwindowfocus"}, server->display());
        focused = tool.waitForLine("", 5000);
        tool.wait();
        if (focused != newId)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(focused, newId);
    {
        TestProcess tool({"xdotool", "getwindowgeometry", newId}, server->display());
        EXPECT_EQ(tool.waitForLine("  Position: ", 5000).substr(0, 20), "  Position: 100,120 ");
        EXPECT_EQ(tool.waitForLine("  Geometry: ", 5000), "  Geometry: 640x480");
        tool.wait();
    }
    {
        // No frame around it.
        TestProcess tool({"xprop", "-id", newId, "_NET_FRAME_EXTENTS"}, server->display());
        EXPECT_EQ(tool.waitForLine("_NET_FRAME_EXTENTS", 5000), "_NET_FRAME_EXTENTS(CARDINAL) = 0, 0, 0, 0");
        tool.wait();
    }
    EXPECT_TRUE(KivoTest::showsGolden([&] { return grab(newId); }, "window-first", 1));
    for (const std::string& line : window->lines())
        EXPECT_NE(line, "resigned key");
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
}

// Full screen through the window manager, with window flag 0x8 only: the
// root follows the screen and back; without the flag nothing happens.
TEST_F(WindowTest, FullScreenNeedsItsFlagAndFollowsTheWindowManager)
{
    start(true);
    auto plain = runner({"-at", "100,120", fixture});
    ASSERT_FALSE(windowId(*plain).empty()) << plain->errorOutput();
    ASSERT_TRUE(plain->sawLine("became key"));
    plain->signal(SIGRTMIN + 1);
    EXPECT_EQ(plain->waitForLine("full screen", 1000), "");
    plain->signal(SIGTERM);
    EXPECT_EQ(plain->wait(), 0);

    auto window = runner({"-at", "100,120", "-window-flags", "0xF", fixture});
    const std::string id = windowId(*window);
    ASSERT_FALSE(id.empty()) << window->errorOutput();
    ASSERT_TRUE(window->sawLine("became key"));
    ASSERT_FALSE(window->waitForLine("frame ").empty());
    window->signal(SIGRTMIN + 1);
    EXPECT_EQ(window->waitForLine("full screen"), "full screen 1");
    EXPECT_EQ(window->waitForLine("resized 1280"), "resized 1280 800");
    ASSERT_FALSE(window->waitForLine("frame ").empty());
    window->signal(SIGRTMIN + 1);
    EXPECT_EQ(window->waitForLine("full screen"), "full screen 0");
    EXPECT_EQ(window->waitForLine("resized 640"), "resized 640 480");
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
}

// Levels through the window manager: flag 0x40 floats (_NET_WM_STATE_ABOVE)
// from the start; 0x80 floats while one of our windows is active and sinks to
// the normal level when another program's window is.
TEST_F(WindowTest, FloatingWindowsStayAboveAndSinkWhenInactive)
{
    start(true);
    auto wmState = [this](const std::string& id) {
        TestProcess xprop({"xprop", "-id", id, "_NET_WM_STATE"}, server->display());
        const std::string line = xprop.waitForLine("_NET_WM_STATE", 5000);
        xprop.wait();
        return line.find("_NET_WM_STATE_ABOVE") != std::string::npos;
    };
    auto waitForState = [&](const std::string& id, bool above) {
        for (int i = 0; i < 50; ++i) {
            if (wmState(id) == above)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    };
    auto floating = runner({"-at", "100,120", "-window-flags", "0x47", fixture});
    const std::string floatingId = windowId(*floating);
    ASSERT_FALSE(floatingId.empty()) << floating->errorOutput();
    ASSERT_FALSE(floating->waitForLine("frame ").empty());
    EXPECT_TRUE(waitForState(floatingId, true));
    floating->signal(SIGTERM);
    EXPECT_EQ(floating->wait(), 0);

    auto window = runner({"-at", "100,120", "-window-flags", "0x87", fixture});
    const std::string id = windowId(*window);
    ASSERT_FALSE(id.empty()) << window->errorOutput();
    ASSERT_TRUE(window->sawLine("became key"));
    EXPECT_TRUE(waitForState(id, true));
    // Another program's window takes the focus: ours is no longer above.
    TestProcess other({"xlogo", "-geometry", "200x200+700+400"}, server->display());
    std::string otherId;
    for (int i = 0; i < 50 && otherId.empty(); ++i) {
        TestProcess search({"xdotool", "search", "--sync", "--class", "xlogo"}, server->display());
        otherId = search.waitForLine("", 5000);
        search.wait();
    }
    ASSERT_FALSE(otherId.empty());
    ASSERT_TRUE(xdotool({"windowactivate", "--sync", otherId}));
    EXPECT_TRUE(window->sawLine("active 0"));
    EXPECT_TRUE(waitForState(id, false));
    ASSERT_TRUE(xdotool({"windowactivate", "--sync", id}));
    EXPECT_EQ(window->waitForLine("active 1"), "active 1");
    EXPECT_TRUE(waitForState(id, true));
    other.signal(SIGTERM);
    other.wait();
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
}

// Xft.dpi 192 in the server's resources: the window hears backingChanged
// once, keeps its pixels and halves its points.
TEST_F(WindowTest, ANewScaleReachesTheWindow)
{
    start(true);
    auto window = runner({"-at", "100,120", fixture});
    ASSERT_FALSE(windowId(*window).empty()) << window->errorOutput();
    ASSERT_FALSE(window->waitForLine("frame ").empty());
    const std::string resources = scratch() + "/resources";
    {
        FILE* file = std::fopen(resources.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("Xft.dpi: 192\n", file);
        std::fclose(file);
    }
    ASSERT_TRUE(KivoTest::runTool({"xrdb", "-nocpp", "-merge", resources}, server->display()));
    EXPECT_EQ(window->waitForLine("backing changed"), "backing changed 2 320 240");
    // The same scale again is no change.
    ASSERT_TRUE(KivoTest::runTool({"xrdb", "-nocpp", "-merge", resources}, server->display()));
    EXPECT_EQ(window->waitForLine("backing changed", 1000), "");
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
}

// Drops from another program (a python3-xlib XDND source): two file names
// in order as one file payload, PNG data as an image named "image"; a list
// of http URIs, over 1,000 types, a source that never gives its data and a
// position without an enter are refused, each logged once.
TEST_F(WindowTest, FilesAndImagesDropInFromAnotherProgram)
{
    start(true);
    const std::string drops = std::string(KIVO_FIXTURES_DIR) + "/windows/drop/App.kivo";
    auto window = runner({"-at", "100,120", "-drops", "3", "-ide", drops});
    const std::string id = windowId(*window);
    ASSERT_FALSE(id.empty()) << window->errorOutput();
    ASSERT_TRUE(window->sawLine("became key"));
    ASSERT_FALSE(window->waitForLine("frame ").empty());
    auto drag = [&](const std::string& mode, int x, int y) {
        TestProcess source({"/usr/bin/python3", KIVO_XDND_SOURCE, mode, id, std::to_string(x), std::to_string(y)},
            server->display(), {});
        std::string heard = source.waitForLine("status ", 20000);
        if (mode != "noenter")
            heard += " " + source.waitForLine("finished ", 20000);
        EXPECT_EQ(source.wait(), 0) << mode << source.errorOutput();
        return heard;
    };
    EXPECT_EQ(drag("files", 100, 100), "status 1 finished 1");
    EXPECT_FALSE(window->waitForLine("files dropped").empty());
    EXPECT_EQ(drag("png", 400, 100), "status 1 finished 1");
    EXPECT_FALSE(window->waitForLine("image dropped").empty());
    for (const char* mode : {"http", "many", "silent"})
        EXPECT_EQ(drag(mode, 100, 100), "status 0 finished 0") << mode;
    EXPECT_EQ(drag("noenter", 100, 100), "status 0");
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
    int files = 0, images = 0;
    for (const std::string& line : window->lines()) {
        if (line.find("files dropped") != std::string::npos) {
            ++files;
            EXPECT_NE(line.find("files dropped 2 /tmp/a b.txt 10"), std::string::npos) << line;
        }
        if (line.find("image dropped") != std::string::npos) {
            ++images;
            EXPECT_NE(line.find("image dropped image true"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(files, 1);
    EXPECT_EQ(images, 1);
    const std::string errors = window->errorOutput();
    for (const char* why : {"the list holds no local file", "more than 1,000 types", "no data within 2 s",
             "a position came without an enter"}) {
        const size_t at = errors.find(why);
        EXPECT_NE(at, std::string::npos) << why << "\n" << errors;
        if (at != std::string::npos) {
            EXPECT_EQ(errors.find(why, at + 1), std::string::npos) << why;
        }
    }
}

TEST(WindowLayer, RefreshRateOfAModeLine)
{
    EXPECT_NEAR(Platform::X11Display::refreshRateFor(148500000, 2200, 1125), 60.0, 0.005);
    EXPECT_EQ(Platform::X11Display::refreshRateFor(0, 2200, 1125), 0);
    EXPECT_EQ(Platform::X11Display::refreshRateFor(148500000, 0, 1125), 0);
}

// Scroll valuators count on without end: a scroll is the change since the
// device's last event, in increments; the first value (and the first after
// the pointer was elsewhere) only sets the baseline.
TEST(WindowLayer, ScrollValuatorsGiveNotchesSinceTheLastEvent)
{
    Platform::ScrollValuators valuators;
    // Valuators 0 and 1 are the position; 2 scrolls vertically by 120 a
    // notch, 3 horizontally by 15.
    valuators.setAxes(8, {{2, false, 120}, {3, true, 15}});
    valuators.setAxes(9, {});
    EXPECT_TRUE(valuators.hasAxes(8));
    EXPECT_FALSE(valuators.hasAxes(9));
    EXPECT_FALSE(valuators.knows(10));
    struct Case {
        const char* what;
        int device;
        uint32_t mask;
        std::vector<double> values;
        bool moved;
        double dx, dy;
    };
    const Case cases[] = {
        {"first values: the baseline", 8, 0xC, {1200, 30}, false, 0, 0},
        {"a notch down", 8, 0x4, {1320}, true, 0, 1},
        {"with the position before it", 8, 0x7, {5, 6, 1260}, true, 0, -0.5},
        {"both axes", 8, 0xC, {1380, 0}, true, -2, 1},
        {"only the position", 8, 0x3, {7, 8}, false, 0, 0},
        {"the same value", 8, 0x4, {1380}, false, 0, 0},
        {"fewer values than bits", 8, 0xC, {1500}, true, 0, 1},
        {"a device without scroll axes", 9, 0x4, {10}, false, 0, 0},
        {"an unknown device", 10, 0x4, {10}, false, 0, 0},
        {"not a number", 8, 0x4, {std::nan("")}, false, 0, 0},
        {"after the not-a-number", 8, 0x4, {1620}, true, 0, 1},
    };
    for (const Case& c : cases) {
        double dx = 7, dy = 7;
        EXPECT_EQ(valuators.scroll(c.device, &c.mask, 1, c.values.data(), int(c.values.size()), dx, dy), c.moved)
            << c.what;
        EXPECT_DOUBLE_EQ(dx, c.dx) << c.what;
        EXPECT_DOUBLE_EQ(dy, c.dy) << c.what;
    }
    // The pointer went elsewhere: the next value is a new baseline.
    valuators.resetBaselines();
    const uint32_t vertical = 0x4;
    double dx = 0, dy = 0;
    const double far = 99999;
    EXPECT_FALSE(valuators.scroll(8, &vertical, 1, &far, 1, dx, dy));
    // A valuator beyond the mask's words, no mask, and a zero increment (one a notch).
    valuators.setAxes(11, {{40, false, 1}, {0, false, 0}});
    const uint32_t first = 0x1;
    const double one = 1, two = 3;
    EXPECT_FALSE(valuators.scroll(11, &first, 1, &one, 1, dx, dy));
    EXPECT_TRUE(valuators.scroll(11, &first, 1, &two, 1, dx, dy));
    EXPECT_DOUBLE_EQ(dy, 2);
    EXPECT_FALSE(valuators.scroll(11, nullptr, 0, &two, 1, dx, dy));
    valuators.forget(8);
    EXPECT_FALSE(valuators.knows(8));
}

// The monitor of a window is the one holding most of it.
TEST(WindowLayer, AWindowIsOnTheMonitorHoldingMostOfIt)
{
    const std::vector<KRecti> monitors = {{0, 0, 1280, 800}, {1280, 0, 2560, 1024}};
    struct Case {
        KRecti rect;
        int expected;
    };
    const Case cases[] = {
        {{100, 100, 740, 580}, 0},
        {{1300, 100, 1940, 580}, 1},
        {{1000, 100, 1640, 580}, 1}, // 280 on the left, 360 on the right
        {{960, 100, 1600, 580}, 0}, // 320 each: the first
        {{1000, 900, 1640, 1000}, 1}, // below the left one
        {{3000, 0, 3100, 100}, -1},
        {{0, 0, 0, 0}, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Platform::X11Display::monitorIndexFor(monitors, c.rect), c.expected)
            << c.rect.x0 << " " << c.rect.y0 << " " << c.rect.x1 << " " << c.rect.y1;
    EXPECT_EQ(Platform::X11Display::monitorIndexFor({}, {0, 0, 10, 10}), -1);
}

TEST(WindowLayer, CanvasCursorValuesMapToWindowCursors)
{
    const int expected[] = {1, 2, 4, 6, 3, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    for (int value = 3; value <= 19; ++value)
        EXPECT_EQ(VazWindow::cursorFromCanvas(value), expected[value - 3]) << value;
    for (int value : {-1, 0, 1, 2, 20, 1000})
        EXPECT_EQ(VazWindow::cursorFromCanvas(value), 0) << value;
}

} // namespace
