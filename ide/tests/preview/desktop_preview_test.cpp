// Play mode under Xvfb and openbox: `kivo -run` shows a project in the
// desktop preview's window, which xdotool drives and the test reads back over
// its own connection.
#include "core/fs/pack_file.h"
#include "support/gl_pixel_target.h"
#include "support/window_pictures.h"
#include "support/window_test_support.h"
#include "support/x11_test_client.h"
#include "support/xvfb_server.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/object/frozen_string.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

namespace {

using KivoTest::TestProcess;
using KivoTest::XvfbServer;

const std::string firstProject = std::string(KIVO_FIXTURES_DIR) + "/play/first/App.kivo";
// The menu strip's height above the program's content.
constexpr int strip = 24;

std::vector<std::string> glEnvironment()
{
    return {"LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=llvmpipe", "MESA_SHADER_CACHE_DISABLE=true"};
}

class DesktopPreviewTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (KivoTest::x11TestsDisabled())
            GTEST_SKIP() << "KIVO_NO_X11=1";
        // A screen tall enough for a window of 600 x 900 and its frame.
        XvfbServer::Options options = XvfbServer::windowTestOptions(true);
        options.height = 1024;
        server = std::make_unique<XvfbServer>(options);
        ASSERT_TRUE(server->running()) << server->error();
        std::system(("rm -rf '" + scratch() + "' && mkdir -p '" + scratch() + "'").c_str());
    }

    std::string scratch() const
    {
        const char* base = std::getenv("KIVO_TEST_TMP");
        return std::string(base && *base ? base : "/tmp") + "/preview-" +
            testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    // `kivo -run <main file>` with its settings in the test's folder.
    std::unique_ptr<TestProcess> play(const std::string& mainFile, const std::string& display)
    {
        std::vector<std::string> env = glEnvironment();
        env.push_back("XDG_CONFIG_HOME=" + scratch());
        env.push_back("XDG_DATA_HOME=" + scratch());
        env.push_back("XDG_CACHE_HOME=" + scratch());
        return std::make_unique<TestProcess>(std::vector<std::string>{KIVO_EXECUTABLE, "-run", mainFile}, display, env);
    }

    bool xdotool(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return KivoTest::runTool(argv, server->display());
    }

    // The output of an xdotool query (its first line).
    std::string query(const std::string& args)
    {
        const std::string command = "DISPLAY=" + server->display() + " xdotool " + args + " 2>/dev/null";
        std::string text;
        if (std::FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[256];
            if (std::fgets(buffer, sizeof buffer, pipe))
                text = buffer;
            pclose(pipe);
        }
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        return text;
    }

    // The window's place and size on the screen: "X=.. Y=.. WIDTH=.. HEIGHT=..".
    std::string placement(const std::string& id)
    {
        return query("getwindowgeometry --shell " + id + " | grep -v -e WINDOW -e SCREEN | tr '\\n' ' '");
    }

    // The preview's window, found by its title.
    std::string findWindow(const std::string& title = "Test Application")
    {
        for (int attempt = 0; attempt < 300; ++attempt) {
            const std::string id = query("search --onlyvisible --name '^" + title + "$'");
            if (!id.empty())
                return id;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return {};
    }

    // The window's pixels once a picture shows and stops changing (the
    // swap reaches the server a moment after the frame; the animation ends
    // after 400 ms): three equal reads of a picture that is not one colour
    // and has no black below the menu strip. The server shows black where
    // the program has not drawn yet (a window just mapped or just made
    // larger, on a busy machine for longer than three reads); none of the
    // programs played here draws black. With `other`, only a picture that
    // differs from it counts.
    PixelImage grab(const std::string& id, const PixelImage* other = nullptr)
    {
        KivoTest::X11TestClient client(server->display());
        PixelImage last;
        int same = 0;
        for (int attempt = 0; attempt < 150; ++attempt) {
            const KivoTest::X11TestClient::Picture picture = client.grabWindow(uint32_t(std::stoul(id)));
            PixelImage image;
            image.width = picture.width;
            image.height = picture.height;
            image.pixels = picture.pixels;
            const bool drawn = image.height > strip &&
                std::find_if(image.pixels.begin(), image.pixels.end(),
                    [&](uint32_t p) { return p != image.pixels.front(); }) != image.pixels.end() &&
                std::none_of(image.pixels.begin() + ptrdiff_t(strip) * image.width, image.pixels.end(),
                    [](uint32_t p) { return (p & 0xFFFFFFu) == 0; }) &&
                (!other || image.pixels != other->pixels);
            same = drawn && !last.empty() && image.pixels == last.pixels ? same + 1 : 0;
            if (same >= 2)
                return image;
            last = std::move(image);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return last;
    }

    void closeWithAltF4(const std::string& id, TestProcess& process, const std::string& title = "Test Application")
    {
        ASSERT_TRUE(xdotool({"windowactivate", "--sync", id}));
        for (int attempt = 0; attempt < 3; ++attempt) {
            ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "alt+F4"}));
            if (query("search --onlyvisible --name '^" + title + "$'").empty())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        }
        EXPECT_EQ(process.wait(20000), 0) << process.errorOutput();
    }

    // The window's top-left corner on the screen.
    std::pair<int, int> corner(const std::string& id)
    {
        const std::string text = placement(id);
        int x = -1, y = -1;
        std::sscanf(text.c_str(), "X=%d Y=%d", &x, &y);
        return {x, y};
    }

    // The program's part of a window picture: below the menu strip.
    static PixelImage content(const PixelImage& window)
    {
        PixelImage image;
        if (window.height <= strip)
            return image;
        image.width = window.width;
        image.height = window.height - strip;
        image.pixels.assign(window.pixels.begin() + ptrdiff_t(strip) * window.width, window.pixels.end());
        return image;
    }

    static uint32_t pixel(const PixelImage& image, int x, int y)
    {
        return image.pixels[size_t(y) * size_t(image.width) + size_t(x)] & 0xFFFFFFu;
    }

    // A colour written #RRGGBB as pixel() answers it (red in the lowest byte).
    static uint32_t rgb(uint32_t colour)
    {
        return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
    }

    std::unique_ptr<XvfbServer> server;
};

// The first project: titled "Test Application", the menu strip above 800 x
// 800 of content, centred; the content is the same picture as the snapshot
// runner's (the box slid from x 40 to 600), a tap that logs and starts the
// square's nudge, seen 500 ms later in its hold (moved right, the animation
// still running), and Alt+F4 ending the process with 0.
TEST_F(DesktopPreviewTest, PlaysTheProjectInItsWindowAndQuitsWhenClosed)
{
    auto preview = play(firstProject, server->display());
    const std::string id = findWindow();
    ASSERT_FALSE(id.empty()) << preview->errorOutput();
    EXPECT_EQ(query("getwindowname " + id), "Test Application");
    const PixelImage window = KivoTest::grabUntilGolden([&] { return grab(id); }, "play-first", 1);
    ASSERT_EQ(window.width, 800);
    ASSERT_EQ(window.height, 800 + strip);
    EXPECT_TRUE(matchesGolden(window, "play-first", 1));
    const PixelImage shown = content(window);
    writePng(scratch() + "/shown.png", shown);

    const std::string snapshotPath = scratch() + "/snapshot.png";
    TestProcess snapshot(
        {KIVO_SNAPSHOT_RUNNER, "-size", "800x800", "-out", snapshotPath, firstProject}, "", glEnvironment());
    ASSERT_EQ(snapshot.wait(60000), 0) << snapshot.errorOutput();
    PixelImage expected;
    ASSERT_TRUE(readPng(snapshotPath, expected));
    EXPECT_EQ(compareImages(shown, expected), "");
    // The animated box: no longer where it starts, at the end of its slide.
    EXPECT_EQ(pixel(shown, 100, 460), pixel(shown, 10, 790));
    EXPECT_NE(pixel(shown, 660, 460), pixel(shown, 10, 790));

    // A tap on the purple box logs its point in the box.
    ASSERT_TRUE(xdotool({"mousemove", "--window", id, "500", std::to_string(600 + strip), "click", "1"}));
    const auto clicked = std::chrono::steady_clock::now();
    EXPECT_EQ(preview->waitForLine("tapped"), "tapped 100 40") << preview->errorOutput();
    std::this_thread::sleep_until(clicked + std::chrono::milliseconds(500));
    const PixelImage movedWindow = KivoTest::grabUntilGolden([&] { return grab(id, &window); }, "play-first-nudged", 1);
    ASSERT_EQ(movedWindow.width, 800);
    EXPECT_TRUE(matchesGolden(movedWindow, "play-first-nudged", 1));
    const PixelImage moved = content(movedWindow);
    EXPECT_EQ(pixel(moved, 500, 140), rgb(0xF4F1EAu));
    EXPECT_EQ(pixel(moved, 700, 140), rgb(0xC0392Bu));

    closeWithAltF4(id, *preview);
}

// The window's place and size are kept under "desktopPreview/geometry": moved
// and resized, closed, then played again, it comes back there.
TEST_F(DesktopPreviewTest, GeometryIsKeptBetweenRuns)
{
    auto first = play(firstProject, server->display());
    std::string id = findWindow();
    ASSERT_FALSE(id.empty()) << first->errorOutput();
    ASSERT_TRUE(xdotool({"windowsize", "--sync", id, "600", "700"}));
    ASSERT_TRUE(xdotool({"windowmove", "--sync", id, "60", "40"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string before = placement(id);
    EXPECT_NE(before.find("WIDTH=600 HEIGHT=700"), std::string::npos) << before;
    closeWithAltF4(id, *first);
    auto second = play(firstProject, server->display());
    id = findWindow();
    ASSERT_FALSE(id.empty()) << second->errorOutput();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const PixelImage shown = grab(id);
    EXPECT_EQ(shown.width, 600);
    EXPECT_EQ(shown.height, 700);
    EXPECT_EQ(placement(id), before) << second->errorOutput();
    closeWithAltF4(id, *second);
}

// Resized to content of 600 x 900, a root without a size of its own fills
// the window again (its band spans the width, its box keeps to the corner),
// while the first project's 800 x 800 root keeps its size: below it the
// window's background shows.
TEST_F(DesktopPreviewTest, TheRootFillsTheWindowUnlessItSetsItsSize)
{
    const std::string fills = std::string(KIVO_FIXTURES_DIR) + "/play/fills/App.kivo";
    for (const std::string& project : {fills, firstProject}) {
        // Each starts at the default geometry.
        std::system(("rm -rf '" + scratch() + "'/*").c_str());
        auto preview = play(project, server->display());
        const std::string id = findWindow();
        ASSERT_FALSE(id.empty()) << preview->errorOutput();
        const PixelImage before = content(grab(id));
        ASSERT_EQ(before.width, 800);
        ASSERT_TRUE(xdotool({"windowsize", "--sync", id, "600", std::to_string(900 + strip)}));
        PixelImage window;
        for (int attempt = 0; attempt < 10 && (window.width != 600 || window.height != 900 + strip); ++attempt)
            window = grab(id);
        ASSERT_EQ(window.width, 600);
        ASSERT_EQ(window.height, 900 + strip);
        if (project == fills)
            window = KivoTest::grabUntilGolden([&] { return grab(id); }, "play-fills-600x900", 1);
        const PixelImage shown = content(window);
        if (project == fills) {
            EXPECT_EQ(pixel(before, 770, 770), rgb(0xD1495Bu));
            EXPECT_TRUE(matchesGolden(window, "play-fills-600x900", 1));
            EXPECT_EQ(pixel(shown, 590, 30), rgb(0x4F86C6u));
            EXPECT_EQ(pixel(shown, 570, 870), rgb(0xD1495Bu));
            EXPECT_EQ(pixel(shown, 590, 890), rgb(0x2E4057u));
        } else {
            EXPECT_EQ(pixel(shown, 10, 790), rgb(0xF4F1EAu));
            EXPECT_EQ(pixel(shown, 10, 850), rgb(0xFFFFFFu));
            EXPECT_EQ(pixel(shown, 500, 600), rgb(0x8E44ADu));
        }
        closeWithAltF4(id, *preview);
    }
}

// A pack of the project plays the same picture; its program, compiled at
// the first start, is kept in the compile cache under "appkfs" with the
// pack's export key, so the second start leaves the cache file as it was,
// while a pack with another key compiles and replaces it.
TEST_F(DesktopPreviewTest, PacksPlayAndKeepTheirCompiledProgram)
{
    const std::string project = scratch() + "/project";
    std::system(("mkdir -p '" + project + "' && cp '" + firstProject + "' '" + project + "/'").c_str());
    std::ofstream(project + "/project.kivometa") << "Project {\n    main: \"App.kivo\"\n}\n";
    const std::string pack = scratch() + "/app.kfs";
    TestProcess packer({KIVO_EXECUTABLE, "-pack", pack, project}, "", {});
    ASSERT_EQ(packer.wait(60000), 0) << packer.errorOutput();

    const std::string cacheFile = scratch() + "/kivo/kivo-compilecache-appkfs.x86";
    auto cacheIdentity = [&] {
        struct stat info { };
        return ::stat(cacheFile.c_str(), &info) == 0 ? std::to_string(info.st_ino) + ":" +
                std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec)
                                                     : std::string();
    };
    // A pack played by the environment is named after the environment.
    auto playAndClose = [&](const std::string& file, bool compare) {
        auto preview = play(file, server->display());
        const std::string id = findWindow("Kivo");
        ASSERT_FALSE(id.empty()) << preview->errorOutput();
        const PixelImage shown =
            compare ? KivoTest::grabUntilGolden([&] { return grab(id); }, "play-first", 1) : grab(id);
        if (compare) {
            EXPECT_TRUE(matchesGolden(shown, "play-first", 1));
        }
        closeWithAltF4(id, *preview, "Kivo");
    };
    playAndClose(pack, true);
    const std::string first = cacheIdentity();
    ASSERT_FALSE(first.empty()) << "no cache file " << cacheFile;
    playAndClose(pack, true);
    EXPECT_EQ(cacheIdentity(), first);

    std::ofstream(project + "/App.kivo", std::ios::app) << "// another export\n";
    const std::string changed = scratch() + "/changed.kfs";
    TestProcess repacker({KIVO_EXECUTABLE, "-pack", changed, project}, "", {});
    ASSERT_EQ(repacker.wait(60000), 0) << repacker.errorOutput();
    playAndClose(changed, false);
    EXPECT_NE(cacheIdentity(), first);
}

// The image offset of the first function a compiled module lists (0 when
// the module lists none): the header's type-hook table names the function
// list, and each frozen string's bytes follow its 24-byte handle.
uint64_t firstListedFunction(const std::string& module)
{
    auto word = [&](uint64_t at) {
        uint64_t value = 0;
        if (at <= module.size() && module.size() - at >= 8)
            std::memcpy(&value, module.data() + at, 8);
        return value;
    };
    const uint64_t hooks = word(96) & ~uint64_t(3);
    const uint64_t count = hooks ? word(hooks + FrozenString::HandleSize) : 0;
    for (uint64_t i = 0; i < count && i < 4096; ++i) {
        const uint64_t entry = hooks + FrozenString::HandleSize + 8 + i * 16;
        if (word(entry) == FrozenImageWriter::FunctionListEntry) {
            const uint64_t list = word(entry + 8) & ~uint64_t(3);
            return word(list + FrozenString::HandleSize) ? word(list + FrozenString::HandleSize + 8) : 0;
        }
    }
    return 0;
}

// A pack that holds only "app.obj", the program compiled by this build (as
// the compile cache kept it for a played pack), plays it without compiling:
// no cache file comes back. Its module is checked before it runs: a byte
// flipped in its header or at the start of a listed function is refused with
// one line and 1, without a window.
TEST_F(DesktopPreviewTest, CompiledProgramsPlayWithoutSourcesAndAreCheckedFirst)
{
    const std::string project = scratch() + "/project";
    std::system(("mkdir -p '" + project + "' && cp '" + firstProject + "' '" + project + "/'").c_str());
    std::ofstream(project + "/project.kivometa") << "Project {\n    main: \"App.kivo\"\n}\n";
    TestProcess packer({KIVO_EXECUTABLE, "-pack", scratch() + "/sources.kfs", project}, "", {});
    ASSERT_EQ(packer.wait(60000), 0) << packer.errorOutput();
    auto playAndGrab = [&](const std::string& pack) {
        auto preview = play(pack, server->display());
        const std::string id = findWindow("Kivo");
        EXPECT_FALSE(id.empty()) << preview->errorOutput();
        PixelImage shown;
        if (!id.empty()) {
            shown = KivoTest::grabUntilGolden([&] { return grab(id); }, "play-first", 1);
            closeWithAltF4(id, *preview, "Kivo");
        }
        return shown;
    };
    playAndGrab(scratch() + "/sources.kfs");
    const std::string cacheFile = scratch() + "/kivo/kivo-compilecache-appkfs.x86";
    std::ifstream cached(cacheFile, std::ios::binary);
    const std::string stored((std::istreambuf_iterator<char>(cached)), std::istreambuf_iterator<char>());
    ASSERT_GT(stored.size(), 104u) << cacheFile;
    const std::string module = stored.substr(104);
    std::remove(cacheFile.c_str());

    auto writePack = [&](const std::string& name, const std::string& program) {
        PackFile pack;
        pack.appendData(KString::fromLiteral("app.obj"), KString(program.data(), int(program.size())), PackFile::Plain);
        const std::string path = scratch() + "/" + name;
        std::ofstream(path, std::ios::binary).write(pack.image().constData(), std::streamsize(pack.image().length()));
        return path;
    };
    const PixelImage shown = playAndGrab(writePack("compiled.kfs", module));
    EXPECT_TRUE(matchesGolden(shown, "play-first", 1));
    struct stat info { };
    EXPECT_NE(::stat(cacheFile.c_str(), &info), 0) << "the compiled program was compiled again";

    const uint64_t function = firstListedFunction(module);
    ASSERT_GT(function, 104u);
    ASSERT_LT(function, module.size());
    for (const uint64_t at : {uint64_t(44), function}) {
        std::string damaged = module;
        damaged[size_t(at)] = char(damaged[size_t(at)] ^ 0xFF);
        auto refused = play(writePack("damaged.kfs", damaged), server->display());
        EXPECT_EQ(refused->wait(30000), 1) << at;
        const std::string errors = refused->errorOutput();
        EXPECT_EQ(errors.rfind("kivo: the compiled program does not load: ", 0), 0u) << at << ": " << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << at << ": " << errors;
        EXPECT_TRUE(query("search --name '^Kivo$'").empty());
    }
}

// The About box, reached through the menu strip: a click on the strip's
// first title ("Kivo") opens the application menu below it, a click on its
// first row ("About Test Application") shows the box: "Test Application"
// and "1" under the preview's icon, 320 x 220, centred over the preview's
// window. Alt+F4 on the box hides it; the preview stays until its own close
// ends the process with 0.
TEST_F(DesktopPreviewTest, TheMenuStripsAboutEntryShowsTheNameAndVersionCentredOverThePreview)
{
    auto preview = play(firstProject, server->display());
    const std::string id = findWindow();
    ASSERT_FALSE(id.empty()) << preview->errorOutput();
    grab(id);
    // Another shown window of the process's class than the preview's and
    // `besides` (the menu, which under load may still show after its row
    // was clicked).
    auto otherWindow = [&](const std::string& besides) {
        const std::string command =
            "DISPLAY=" + server->display() + " xdotool search --onlyvisible --classname '^kivo$'";
        std::string found;
        if (std::FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[64];
            while (std::fgets(buffer, sizeof buffer, pipe)) {
                std::string line = buffer;
                while (!line.empty() && line.back() == '\n')
                    line.pop_back();
                if (line != id && line != besides)
                    found = line;
            }
            pclose(pipe);
        }
        return found;
    };
    std::string menu;
    auto aboutBox = [&] { return otherWindow(menu); };
    EXPECT_EQ(aboutBox(), "");
    // The title in the strip, then the first row: the menu's top at the
    // strip's lower edge, its first row 4 points further down, 22 high.
    ASSERT_TRUE(xdotool({"mousemove", "--window", id, "30", "12", "click", "1"}));
    for (int attempt = 0; attempt < 100 && menu.empty(); ++attempt) {
        menu = otherWindow("");
        if (menu.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(menu.empty()) << preview->errorOutput();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_TRUE(xdotool({"mousemove", "--window", id, "60", std::to_string(strip + 4 + 11), "click", "1"}));
    std::string about;
    for (int attempt = 0; attempt < 100 && about.empty(); ++attempt) {
        about = aboutBox();
        if (about.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(about.empty()) << preview->errorOutput();
    const PixelImage shown = KivoTest::grabUntilGolden([&] { return grab(about); }, "play-about", 1);
    ASSERT_EQ(shown.width, 320);
    ASSERT_EQ(shown.height, 220);
    EXPECT_TRUE(matchesGolden(shown, "play-about", 1));
    // Placed where it was put once the window manager has framed both.
    const int dx = (800 - 320) / 2, dy = (800 + strip - 220) / 2;
    std::pair<int, int> box, under;
    for (int attempt = 0; attempt < 50; ++attempt) {
        box = corner(about);
        under = corner(id);
        if (box.first - under.first == dx && box.second - under.second == dy)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(box.first - under.first, dx) << placement(about) << " over " << placement(id);
    EXPECT_EQ(box.second - under.second, dy) << placement(about) << " over " << placement(id);

    // The key may reach the window manager before the box has the focus:
    // it is given again while the box shows.
    for (int attempt = 0; attempt < 3 && aboutBox() == about; ++attempt) {
        ASSERT_TRUE(xdotool({"windowactivate", "--sync", about}));
        ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "alt+F4"}));
        for (int wait = 0; wait < 30 && aboutBox() == about; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(aboutBox(), "");
    EXPECT_FALSE(findWindow().empty());
    closeWithAltF4(id, *preview);
}

// An exported application: the executable in a folder of its own whose
// resources hold "project.kfs" beside "info.json". Started without
// arguments it plays the pack under the application's name; without the pack
// it ends with 255 and no message; the environment's own installation (no
// "info.json") does not play.
TEST_F(DesktopPreviewTest, AnExportedApplicationPlaysItsOwnPack)
{
    const std::string project = scratch() + "/project";
    std::system(("mkdir -p '" + project + "' && cp '" + firstProject + "' '" + project + "/'").c_str());
    std::ofstream(project + "/project.kivometa") << "Project {\n    main: \"App.kivo\"\n}\n";
    const std::string app = scratch() + "/Sample";
    const std::string resources = app + "/share/kivo";
    std::system(("mkdir -p '" + app + "/bin' '" + resources + "' && cp '" KIVO_EXECUTABLE "' '" + app + "/bin/sample'")
                    .c_str());
    TestProcess packer({KIVO_EXECUTABLE, "-pack", resources + "/project.kfs", project}, "", {});
    ASSERT_EQ(packer.wait(60000), 0) << packer.errorOutput();
    std::ofstream(resources + "/info.json") << "{\"CFBundleIdentifier\": \"com.example.sample\", "
                                               "\"CFBundleName\": \"Sample App\", "
                                               "\"CFBundleShortVersionString\": \"2.4\"}\n";

    std::vector<std::string> env = glEnvironment();
    env.push_back("XDG_CONFIG_HOME=" + scratch());
    env.push_back("XDG_DATA_HOME=" + scratch());
    env.push_back("XDG_CACHE_HOME=" + scratch());
    {
        TestProcess exported({app + "/bin/sample"}, server->display(), env);
        const std::string id = findWindow("Sample App");
        ASSERT_FALSE(id.empty()) << exported.errorOutput();
        // The first project below a strip whose application menu carries
        // the application's name.
        EXPECT_TRUE(KivoTest::showsGolden([&] { return grab(id); }, "play-exported", 1));
        closeWithAltF4(id, exported, "Sample App");
    }

    std::remove((resources + "/project.kfs").c_str());
    TestProcess withoutPack({app + "/bin/sample"}, server->display(), env);
    EXPECT_EQ(withoutPack.wait(30000), 255);
    EXPECT_EQ(withoutPack.errorOutput(), "");

    // The environment's installation: no bundle info, so no exported
    // application, even with a pack in its resources.
    std::remove((resources + "/info.json").c_str());
    std::ofstream(resources + "/project.kfs") << "";
    // Its UI module comes from the fixtures' checkout.
    env.push_back("KIVO_SOURCE_ROOT=" KIVO_FIXTURES_DIR "/");
    // Without a display it ends before its window, with the window layer's line.
    TestProcess environment({app + "/bin/sample"}, "", env);
    EXPECT_EQ(environment.wait(30000), 1);
    EXPECT_NE(environment.errorOutput().find("cannot open X display"), std::string::npos) << environment.errorOutput();
}

// A program whose start handler never yields is stopped after 2,500 ms with
// its backtrace (no locations: the preview compiles without debug data) and
// the halting line; its window stays, answers Alt+F4 and
// the process ends with 0.
TEST_F(DesktopPreviewTest, AProgramThatNeverYieldsIsHaltedAndItsWindowStillCloses)
{
    const auto started = std::chrono::steady_clock::now();
    auto preview = play(std::string(KIVO_FIXTURES_DIR) + "/play/endless/App.kivo", server->display());
    const std::string id = findWindow();
    ASSERT_FALSE(id.empty()) << preview->errorOutput();
    closeWithAltF4(id, *preview);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
    const std::string errors = preview->errorOutput();
    const std::string line = "The preview was halted as it had not responded for 2500ms\n";
    const size_t at = errors.find(line);
    EXPECT_NE(at, std::string::npos) << errors;
    EXPECT_EQ(errors.find(line, at + 1), std::string::npos) << errors;
    EXPECT_EQ(errors.find("Kivo Backtrace:"), 0u) << errors;
}

// Starts that show no window: compile errors on standard output as
// `kivo -compile` prints them, no display, each ending with 1.
TEST_F(DesktopPreviewTest, FailedStartsShowNoWindowAndEndWithOne)
{
    const std::string broken = scratch() + "/broken/App.kivo";
    std::system(("mkdir -p '" + scratch() + "/broken'").c_str());
    std::ofstream(broken) << "Rectangle as root {\n    width: \n";
    auto compileError = play(broken, server->display());
    EXPECT_EQ(compileError->waitForLine("Compile FAIL"), "Compile FAIL");
    EXPECT_EQ(compileError->waitForLine("    "), "    " + broken + ":2:11:Syntax error; expression expected");
    EXPECT_EQ(compileError->wait(30000), 1);
    EXPECT_TRUE(query("search --name '^Test Application$'").empty());

    auto missing = play(scratch() + "/nothing/App.kivo", server->display());
    EXPECT_EQ(missing->waitForLine("Compile FAIL"), "Compile FAIL");
    EXPECT_EQ(missing->wait(30000), 1);

    // A pack without a main file (no project record), and a pack file that
    // cannot be read, which counts as an empty pack.
    const std::string bare = scratch() + "/bare";
    std::system(("mkdir -p '" + bare + "' && cp '" + firstProject + "' '" + bare + "/'").c_str());
    TestProcess packer({KIVO_EXECUTABLE, "-pack", scratch() + "/bare.kfs", bare}, "", {});
    ASSERT_EQ(packer.wait(60000), 0) << packer.errorOutput();
    for (const std::string& pack : {scratch() + "/bare.kfs", scratch() + "/missing.kfs"}) {
        auto noMain = play(pack, server->display());
        EXPECT_EQ(noMain->wait(30000), 1) << pack;
        EXPECT_NE(noMain->errorOutput().find("Couldn't resolve main file\n"), std::string::npos)
            << pack << ": " << noMain->errorOutput();
    }

    for (const std::string& display : {std::string(), std::string(":4242")}) {
        auto noDisplay = play(firstProject, display);
        EXPECT_EQ(noDisplay->wait(60000), 1);
        EXPECT_NE(noDisplay->errorOutput().find("cannot open X display \"" + display + "\": "), std::string::npos)
            << noDisplay->errorOutput();
    }
}

} // namespace
