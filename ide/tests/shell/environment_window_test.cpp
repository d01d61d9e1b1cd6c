// The environment itself under Xvfb and openbox: `kivo` opens its main
// window "Kivo Darove" over the interface module with the project of -open
// in the code editor, tells why a project cannot be opened, and ends before
// any window (and without writing preferences) when there is no display.
#include "core/fs/pack_file.h"
#include "core/settings/platform/preferences_store.h"
#include "support/gl_pixel_target.h"
#include "support/http_test_server.h"
#include "support/ide_test_support.h"
#include "support/window_pictures.h"
#include "support/window_test_support.h"
#include "support/xvfb_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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
        // The instance socket lives in a folder of the test's own, so that
        // tests running at once never reach each other's environment; it is
        // made under /tmp, as a socket's path is limited to 107 bytes.
        char run[] = "/tmp/kivo-run-XXXXXX";
        ASSERT_NE(::mkdtemp(run), nullptr);
        runFolder = run;
    }
    void TearDown() override
    {
        if (!runFolder.empty())
            std::filesystem::remove_all(runFolder);
    }

    // The stored preferences: each of the switches on.
    void storeSwitchesOn(const std::vector<std::string>& keys)
    {
        Platform::PreferenceValue on;
        on.kind = Platform::PreferenceValue::Bool;
        on.boolValue = true;
        std::vector<std::pair<std::string, Platform::PreferenceValue>> values;
        for (const std::string& key : keys)
            values.emplace_back(key, on);
        IdeTest::writeFile(folder + "/config/kivo/io.kivo.Kivo.prefs", Platform::PreferencesStore::serialize(values));
    }

    // The environment over the checkout's interface module, its preferences
    // and data in the test's folder; every shown editor and message reported.
    std::unique_ptr<TestProcess> start(const std::vector<std::string>& args, const std::string& display,
        const std::vector<std::string>& extraEnvironment = {})
    {
        std::vector<std::string> argv = {KIVO_EXECUTABLE};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::vector<std::string> env = {"LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=llvmpipe",
            "MESA_SHADER_CACHE_DISABLE=true", "XDG_CONFIG_HOME=" + folder + "/config",
            "XDG_DATA_HOME=" + folder + "/data", "XDG_CACHE_HOME=" + folder + "/cache", "XDG_RUNTIME_DIR=" + runFolder,
            "KIVO_TEST_REPORT=1", std::string("KIVO_SOURCE_ROOT=") + KIVO_CHECKOUT_DIR + "/"};
        // An extra entry replaces the one of its name.
        std::vector<std::string> all;
        for (const std::string& entry : env) {
            const std::string name = entry.substr(0, entry.find('=') + 1);
            bool replaced = false;
            for (const std::string& extra : extraEnvironment)
                replaced = replaced || extra.rfind(name, 0) == 0;
            if (!replaced)
                all.push_back(entry);
        }
        all.insert(all.end(), extraEnvironment.begin(), extraEnvironment.end());
        return std::make_unique<TestProcess>(argv, display, all);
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

    // Waits until the window is the active one.
    bool waitActive(const std::string& title)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            if (query("xdotool getactivewindow getwindowname") == title)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    bool keys(const std::vector<std::string>& names)
    {
        for (const std::string& name : names) {
            if (!KivoTest::runTool({"xdotool", "key", "--clearmodifiers", name}, server->display()))
                return false;
            // Each key reaches an open menu before the next.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        return true;
    }

    // The menu walk the environment prints on SIGUSR1.
    static std::string menuWalk(TestProcess& process)
    {
        process.signal(SIGUSR1);
        std::string walk;
        for (;;) {
            const std::string line = process.waitForLine("menu ");
            if (line.empty() || line == "menu end")
                break;
            walk += line.substr(5) + "\n";
        }
        return walk;
    }

    // The strip at the window's top (24 high), then the File menu opened by
    // a click on its title, the second after the application's "Kivo",
    // compared with their pictures; Escape closes the menu.
    void menuPictures()
    {
        const std::string id = findWindow("Kivo Darove");
        ASSERT_FALSE(id.empty());
        auto strip = [&] {
            const PixelImage window = grab(id);
            PixelImage top;
            if (window.height >= 24) {
                top.width = window.width;
                top.height = 24;
                top.pixels.assign(window.pixels.begin(), window.pixels.begin() + size_t(window.width) * 24);
            }
            return top;
        };
        EXPECT_TRUE(KivoTest::showsGolden(strip, "environment-menu-strip", 1));

        // The menu is an override-redirect window of the environment's own,
        // the only visible one besides the main window.
        const std::string before = query("xdotool search --onlyvisible --class '^kivo$'");
        ASSERT_TRUE(
            KivoTest::runTool({"xdotool", "mousemove", "--window", id, "75", "12", "click", "1"}, server->display()));
        std::string menu;
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             menu.empty() && std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::string now = query("xdotool search --onlyvisible --class '^kivo$'");
            size_t from = 0;
            while (from < now.size()) {
                const size_t end = std::min(now.find('\n', from), now.size());
                const std::string candidate = now.substr(from, end - from);
                if (!candidate.empty() && candidate != id &&
                    ("\n" + before + "\n").find("\n" + candidate + "\n") == std::string::npos)
                    menu = candidate;
                from = end + 1;
            }
        }
        ASSERT_FALSE(menu.empty()) << "no menu opened under File";
        EXPECT_TRUE(matchesGolden(KivoTest::grabWindowShowing(server->display(), menu, "environment-menu-file", 1),
            "environment-menu-file", 1));
        ASSERT_TRUE(keys({"Escape"}));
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
    std::string runFolder;
};

// -startuptime -open hello: the project's main file in the code editor, the
// side bar's page naming the project, one start-up time line after the
// first frame; the content is 1200 x 700 with a minimum of 1200 x 650; the
// window's end on SIGTERM is status 0 and stores its frame.
TEST_F(EnvironmentWindow, OpensTheProjectsMainFileInTheCodeEditor)
{
    auto kivo = start({"-startuptime", "-open", helloProject}, server->display());
    EXPECT_EQ(kivo->waitForLine("editor "), "editor codeEditor " + helloProject + "/App.kivo") << allLines(*kivo);
    // The harness's screen is 800 points high: the browser's small layout.
    EXPECT_EQ(kivo->waitForLine("small screen "), "small screen true") << allLines(*kivo);
    ASSERT_TRUE(kivo->sawLine("painted")) << allLines(*kivo);
    const std::string id = findWindow("Kivo Darove");
    ASSERT_FALSE(id.empty()) << allLines(*kivo);
    const std::string geometry = query("xdotool getwindowgeometry --shell " + id + " | grep -e WIDTH -e HEIGHT");
    EXPECT_EQ(geometry, "WIDTH=1200\nHEIGHT=700");
    const std::string hints = query("xprop -id " + id + " WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("program specified minimum size: 1200 by 650"), std::string::npos) << hints;
    EXPECT_TRUE(KivoTest::showsGolden([&] { return grab(id); }, "environment-hello", 1));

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

// Text typed into the code editor is the file's: the editor opens the file
// through its editor file, which saves it a few seconds after the last edit
// and at once when the window loses the keyboard.
TEST_F(EnvironmentWindow, TypedTextIsSavedToTheFile)
{
    const std::string project = folder + "/hello";
    std::filesystem::copy(helloProject, project);
    auto kivo = start({"-open", project}, server->display());
    ASSERT_EQ(kivo->waitForLine("editor "), "editor codeEditor " + project + "/App.kivo") << allLines(*kivo);
    ASSERT_TRUE(kivo->sawLine("painted")) << allLines(*kivo);
    const std::string id = findWindow("Kivo Darove");
    ASSERT_FALSE(id.empty()) << allLines(*kivo);
    // The empty last line of the file, then the typed comment.
    ASSERT_TRUE(
        KivoTest::runTool({"xdotool", "mousemove", "--window", id, "500", "341", "click", "1"}, server->display()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(KivoTest::runTool({"xdotool", "type", "--delay", "50", "// kept"}, server->display()));
    // The editor file saves a few seconds after the last edit.
    std::string text;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream in(project + "/App.kivo");
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (text.find("// kept") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_NE(text.find("}\n// kept"), std::string::npos) << text << allLines(*kivo);

    // Typing then giving the keyboard to another window writes the file at
    // once: it holds the text as the window reports the flush.
    ASSERT_TRUE(KivoTest::runTool({"xdotool", "type", "--delay", "50", " again"}, server->display()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_FALSE(kivo->sawLine("flushed", 0)) << allLines(*kivo);
    ASSERT_TRUE(KivoTest::runTool({"xdotool", "key", "--clearmodifiers", "ctrl+2"}, server->display()));
    EXPECT_EQ(kivo->waitForLine("flushed"), "flushed") << allLines(*kivo);
    EXPECT_NE(IdeTest::readFile(project + "/App.kivo").find("// kept again"), std::string::npos)
        << IdeTest::readFile(project + "/App.kivo");
    kivo->signal(SIGTERM);
    EXPECT_EQ(kivo->wait(20000), 0) << allLines(*kivo);
}

// The open project is built continuously: its result reaches the root's
// "warnings" and "validBuild"; a typed edit builds again from the editor's
// unsaved text, and undoing it brings the last result back; a project
// handed over by a second start is built in its turn.
TEST_F(EnvironmentWindow, TheOpenProjectIsBuiltAndRebuiltOnEdits)
{
    const std::string good = folder + "/good";
    std::filesystem::copy(helloProject, good);
    const std::string bad = folder + "/bad";
    std::filesystem::create_directories(bad);
    IdeTest::writeFile(bad + "/App.kivo", "Rectangle {\n    width: (\n}\n");
    auto kivo = start({"-open", good}, server->display());
    ASSERT_EQ(kivo->waitForLine("editor "), "editor codeEditor " + good + "/App.kivo") << allLines(*kivo);
    const std::regex clean("built App errors 0");
    const std::regex failed("built [^ ]+ errors [1-9][0-9]*");
    EXPECT_EQ(kivo->waitForLine("root warnings", 60000), "root warnings false") << allLines(*kivo);
    EXPECT_EQ(kivo->waitForLine("root validBuild"), "root validBuild true") << allLines(*kivo);
    EXPECT_TRUE(std::regex_match(kivo->waitForLine("built "), clean)) << allLines(*kivo);
    ASSERT_TRUE(kivo->sawLine("painted")) << allLines(*kivo);
    const std::string id = findWindow("Kivo Darove");
    ASSERT_FALSE(id.empty()) << allLines(*kivo);

    // A brace too many on the empty last line.
    ASSERT_TRUE(
        KivoTest::runTool({"xdotool", "mousemove", "--window", id, "500", "341", "click", "1"}, server->display()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(KivoTest::runTool({"xdotool", "type", "--delay", "50", "}"}, server->display()));
    EXPECT_EQ(kivo->waitForLine("root warnings", 60000), "root warnings true") << allLines(*kivo);
    EXPECT_EQ(kivo->waitForLine("root validBuild"), "root validBuild false") << allLines(*kivo);
    EXPECT_TRUE(std::regex_match(kivo->waitForLine("built "), failed)) << allLines(*kivo);
    EXPECT_NE(kivo->waitForLine("build error ").find(good + "/App.kivo:"), std::string::npos) << allLines(*kivo);
    // The file is as it was built last: that result stands again.
    ASSERT_TRUE(KivoTest::runTool({"xdotool", "key", "--clearmodifiers", "BackSpace"}, server->display()));
    EXPECT_EQ(kivo->waitForLine("root validBuild", 60000), "root validBuild true") << allLines(*kivo);
    EXPECT_TRUE(std::regex_match(kivo->waitForLine("built "), clean)) << allLines(*kivo);

    auto second = start({"-open", bad}, server->display());
    EXPECT_EQ(second->wait(20000), 0) << allLines(*second);
    EXPECT_EQ(kivo->waitForLine("editor "), "editor codeEditor " + bad + "/App.kivo") << allLines(*kivo);
    EXPECT_EQ(kivo->waitForLine("root validBuild", 60000), "root validBuild false") << allLines(*kivo);
    EXPECT_TRUE(std::regex_match(kivo->waitForLine("built "), failed)) << allLines(*kivo);
    EXPECT_NE(kivo->waitForLine("build error ").find(bad + "/App.kivo:"), std::string::npos) << allLines(*kivo);
    kivo->signal(SIGTERM);
    EXPECT_EQ(kivo->wait(20000), 0) << allLines(*kivo);
}

// -visualtests steps through the folders of the source tree's "tests/", one
// project open at a time: Shift+Control+Right opens the next, Left the
// previous, and neither goes past an end. The View menu holds both entries.
TEST_F(EnvironmentWindow, VisualTestModeStepsThroughTheTestProjects)
{
    const std::string tests = std::string(KIVO_CHECKOUT_DIR) + "/tests";
    auto kivo = start({"-visualtests"}, server->display());
    ASSERT_EQ(kivo->waitForLine("editor "), "editor codeEditor " + tests + "/shapes/App.kivo") << allLines(*kivo);
    ASSERT_TRUE(kivo->sawLine("painted")) << allLines(*kivo);
    const std::string walk = menuWalk(*kivo);
    EXPECT_NE(walk.find("  Show log [Ctrl+Shift+L] disabled\n  -\n  Next VTest [Ctrl+Shift+\u2192]\n"
                        "  Prev VTest [Ctrl+Shift+\u2190]\n  -\n  Dark Theme"),
        std::string::npos)
        << walk;
    ASSERT_FALSE(findWindow("Kivo Darove").empty()) << allLines(*kivo);
    const struct {
        const char* key;
        const char* project; // null: nothing opens (and nothing closes)
    } steps[] = {
        {"ctrl+shift+Left", nullptr},
        {"ctrl+shift+Right", "text"},
        {"ctrl+shift+Right", nullptr},
        {"ctrl+shift+Left", "shapes"},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(keys({step.key}));
        // The open test closes before the next opens.
        if (step.project) {
            EXPECT_EQ(kivo->waitForLine("editor "), "editor noProjectEditor ") << step.key << allLines(*kivo);
            EXPECT_EQ(kivo->waitForLine("editor codeEditor "),
                "editor codeEditor " + tests + "/" + step.project + "/App.kivo")
                << step.key << allLines(*kivo);
        } else {
            EXPECT_EQ(kivo->waitForLine("editor ", 1500), "") << step.key << allLines(*kivo);
        }
    }
    kivo->signal(SIGTERM);
    EXPECT_EQ(kivo->wait(20000), 0) << allLines(*kivo);
}

// The code editor shows the open project's build errors: a bar after the
// line of an unknown type, with the compiler's message.
TEST_F(EnvironmentWindow, TheCodeEditorShowsTheBuildsErrors)
{
    const std::string project = folder + "/typo";
    std::filesystem::create_directories(project);
    IdeTest::writeFile(project + "/App.kivo", "Rectangle {\n    width: 40\n    Rectngle { }\n}\n");
    auto kivo = start({"-open", project}, server->display());
    ASSERT_EQ(kivo->waitForLine("editor "), "editor codeEditor " + project + "/App.kivo") << allLines(*kivo);
    EXPECT_EQ(kivo->waitForLine("built ", 60000), "built - errors 1") << allLines(*kivo);
    EXPECT_NE(kivo->waitForLine("build error ").find("Unknown type name 'Rectngle'"), std::string::npos)
        << allLines(*kivo);
    ASSERT_TRUE(kivo->sawLine("painted")) << allLines(*kivo);
    const std::string id = findWindow("Kivo Darove");
    ASSERT_FALSE(id.empty()) << allLines(*kivo);
    EXPECT_TRUE(KivoTest::showsGolden([&] { return grab(id); }, "environment-error-bar", 1));
    kivo->signal(SIGTERM);
    EXPECT_EQ(kivo->wait(20000), 0) << allLines(*kivo);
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
        EXPECT_TRUE(KivoTest::showsGolden([&] { return grab(id); }, "environment-cannot-open", 1));
        // The sheet's button closes it.
        ASSERT_TRUE(
            KivoTest::runTool({"xdotool", "mousemove", "--window", id, "730", "162", "click", "1"}, server->display()));
        EXPECT_TRUE(kivo->sawLine("sheet closed")) << allLines(*kivo);
        // The no-project view's buttons: New Project... asks where, the
        // Reference link shows the reference in the help window.
        ASSERT_TRUE(
            KivoTest::runTool({"xdotool", "mousemove", "--window", id, "570", "375", "click", "1"}, server->display()));
        EXPECT_EQ(kivo->waitForLine("no project: "), "no project: new") << allLines(*kivo);
        EXPECT_TRUE(kivo->sawLine("save sheet ")) << allLines(*kivo);
        ASSERT_TRUE(
            KivoTest::runTool({"xdotool", "mousemove", "--window", id, "618", "198", "click", "1"}, server->display()));
        EXPECT_EQ(kivo->waitForLine("sheet closed"), "sheet closed") << allLines(*kivo);
        ASSERT_TRUE(
            KivoTest::runTool({"xdotool", "mousemove", "--window", id, "766", "419", "click", "1"}, server->display()));
        EXPECT_EQ(kivo->waitForLine("no project: "), "no project: reference") << allLines(*kivo);
        EXPECT_EQ(kivo->waitForLine("help "), "help reference") << allLines(*kivo);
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
    EXPECT_TRUE(KivoTest::showsGolden([&] { return grab(id); }, "environment-dark", 1));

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

// The main menu's entries with their shortcuts and states, as they would
// open with no project and with one, equal the listing kept beside the
// fixtures. With a project, the strip's titles and the File menu a click on
// its title opens match their pictures.
TEST_F(EnvironmentWindow, TheMenusMatchTheirListing)
{
    std::string walks;
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"no project", {}},
        {"a project", {"-open", helloProject}},
    };
    for (const auto& [name, args] : cases) {
        const bool pictures = !args.empty();
        auto kivo = start(args, server->display());
        ASSERT_TRUE(kivo->sawLine("painted")) << allLines(*kivo);
        ASSERT_TRUE(waitActive("Kivo Darove")) << name;
        // The window becomes key a moment after the window manager says so.
        std::string walk = menuWalk(*kivo);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (
            walk.find("  Close Window [Ctrl+W]\n") == std::string::npos && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            walk = menuWalk(*kivo);
        }
        walks += std::string("== ") + name + "\n" + walk;
        if (pictures)
            menuPictures();
        kivo->signal(SIGTERM);
        EXPECT_EQ(kivo->wait(20000), 0) << allLines(*kivo);
    }
    const std::string listing = std::string(KIVO_FIXTURES_DIR) + "/ide_shell/menus.txt";
    if (std::getenv("KIVO_UPDATE_GOLDENS"))
        IdeTest::writeFile(listing, walks);
    EXPECT_EQ(walks, IdeTest::readFile(listing));
}

// The Font menu lists the installed fixed-pitch roman faces for English
// only; moving down previews a face, Escape restores the stored one and
// leaves the preferences alone, Return chooses. The Cheats menu opens with
// Alt held and sets the window's size and the screenshot font.
TEST_F(EnvironmentWindow, TheFontAndCheatsMenusSetTheEditorFontAndWindow)
{
    const std::string fonts = folder + "/fonts";
    std::filesystem::create_directories(fonts);
    for (const char* file : {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
             "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
             "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Oblique.ttf",
             "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
             "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"}) {
        if (!std::filesystem::exists(file))
            GTEST_SKIP() << file << " is not installed";
        std::filesystem::create_symlink(file, fonts + "/" + std::filesystem::path(file).filename().string());
    }
    IdeTest::writeFile(folder + "/fonts.conf",
        "<?xml version=\"1.0\"?>\n<fontconfig><dir>" + fonts + "</dir><cachedir>" + folder +
            "/fontcache</cachedir></fontconfig>\n");
    auto kivo = start({"-open", helloProject}, server->display(), {"FONTCONFIG_FILE=" + folder + "/fonts.conf"});
    ASSERT_TRUE(kivo->sawLine("painted")) << allLines(*kivo);
    const std::string id = findWindow("Kivo Darove");
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(KivoTest::runTool({"xdotool", "windowactivate", "--sync", id}, server->display()));
    ASSERT_TRUE(waitActive("Kivo Darove"));
    const std::string prefsFile = folder + "/config/kivo/io.kivo.Kivo.prefs";

    // F10, the View menu, its Font submenu: the first face previews, Down
    // the next, Escape closes the submenu and restores the stored font.
    ASSERT_TRUE(keys({"F10", "Right", "Right", "Right", "Down", "Right"}));
    EXPECT_EQ(kivo->waitForLine("fonts "), "fonts DejaVu Sans Mono|DejaVu Sans Mono Bold") << allLines(*kivo);
    EXPECT_EQ(kivo->waitForLine("font preview "), "font preview \"DejaVu Sans Mono\" 16") << allLines(*kivo);
    ASSERT_TRUE(keys({"Down"}));
    EXPECT_EQ(kivo->waitForLine("font preview "), "font preview \"DejaVu Sans Mono Bold\" 16") << allLines(*kivo);
    ASSERT_TRUE(keys({"Escape"}));
    EXPECT_EQ(kivo->waitForLine("font preview "), "font preview \"Source Code Pro Medium\" 16") << allLines(*kivo);
    ASSERT_TRUE(keys({"Escape"}));
    EXPECT_EQ(IdeTest::readFile(prefsFile).find("editor.font"), std::string::npos) << IdeTest::readFile(prefsFile);

    // Help with Alt held shows Cheats, the last row: "Resize: 1280x800" and
    // the 14-point screenshot font.
    auto cheat = [&](int downs) {
        ASSERT_TRUE(keys({"F10", "Left"}));
        ASSERT_TRUE(KivoTest::runTool({"xdotool", "keydown", "alt"}, server->display()));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(KivoTest::runTool({"xdotool", "key", "Down"}, server->display()));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(KivoTest::runTool({"xdotool", "keyup", "alt"}, server->display()));
        // Documentation is lit; Cheats is five rows below.
        std::vector<std::string> moves = {"Down", "Down", "Down", "Down", "Down", "Right"};
        for (int i = 0; i < downs; ++i)
            moves.push_back("Down");
        moves.push_back("Return");
        ASSERT_TRUE(keys(moves));
    };
    cheat(2);
    std::string geometry;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (geometry != "WIDTH=1280\nHEIGHT=800" && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        geometry = query("xdotool getwindowgeometry --shell " + id + " | grep -e WIDTH -e HEIGHT");
    }
    EXPECT_EQ(geometry, "WIDTH=1280\nHEIGHT=800");
    cheat(6);
    EXPECT_EQ(kivo->waitForLine("font \""), "font \"Source Code Pro Medium\" 14") << allLines(*kivo);

    // Then the Font menu's second face, chosen.
    ASSERT_TRUE(keys({"F10", "Right", "Right", "Right", "Down", "Right", "Down", "Return"}));
    EXPECT_EQ(kivo->waitForLine("font \""), "font \"DejaVu Sans Mono Bold\" 14") << allLines(*kivo);
    kivo->signal(SIGTERM);
    EXPECT_EQ(kivo->wait(20000), 0) << allLines(*kivo);
    const std::string prefs = IdeTest::readFile(prefsFile);
    EXPECT_NE(prefs.find("s =editor.fontname =DejaVu%20Sans%20Mono%20Bold\n"), std::string::npos) << prefs;
    EXPECT_NE(prefs.find("i =editor.fontsize 14\n"), std::string::npos) << prefs;
}

// The left splitter follows a drag and its end saves the layout, which the
// next start reports; the side panel stays within its limits.
TEST_F(EnvironmentWindow, TheLeftSplitterDragsAndTheWidthSurvivesARestart)
{
    {
        auto kivo = start({"-open", helloProject}, server->display());
        ASSERT_TRUE(kivo->sawLine("painted")) << allLines(*kivo);
        const std::string id = findWindow("Kivo Darove");
        ASSERT_FALSE(id.empty());
        ASSERT_TRUE(KivoTest::runTool({"xdotool", "windowactivate", "--sync", id}, server->display()));
        // The line is at x 250 of the content; the menu strip is 24 high.
        ASSERT_TRUE(KivoTest::runTool(
            {"xdotool", "mousemove", "--window", id, "250", "300", "mousedown", "1"}, server->display()));
        for (int x = 260; x <= 320; x += 10)
            ASSERT_TRUE(KivoTest::runTool(
                {"xdotool", "mousemove", "--window", id, std::to_string(x), "300"}, server->display()));
        ASSERT_TRUE(KivoTest::runTool({"xdotool", "mouseup", "1"}, server->display()));
        EXPECT_TRUE(kivo->sawLine("layout saved")) << allLines(*kivo);
        kivo->signal(SIGTERM);
        EXPECT_EQ(kivo->wait(20000), 0) << allLines(*kivo);
    }
    const std::string prefs = IdeTest::readFile(folder + "/config/kivo/io.kivo.Kivo.prefs");
    EXPECT_NE(prefs.find("f =ide.leftPanelWidth 320\n"), std::string::npos) << prefs;
    auto kivo = start({"-open", helloProject}, server->display());
    EXPECT_EQ(kivo->waitForLine("settings "),
        "settings 320 250 240 240 240 0 0 0 0 light \"Source Code Pro Medium\" 16 \"Simulator on Top\"")
        << allLines(*kivo);
    kivo->signal(SIGTERM);
    EXPECT_EQ(kivo->wait(20000), 0) << allLines(*kivo);
}

// A second start hands its -open to the running environment and ends with
// 0; another profile runs apart; after the first is killed the next start
// takes over.
TEST_F(EnvironmentWindow, ASecondStartHandsItsTargetToTheRunningOne)
{
    const std::string project = folder + "/hello";
    std::filesystem::copy(helloProject, project);
    IdeTest::writeFile(project + "/Home.kivo", "Rectangle { width: 100; height: 100 }\n");
    auto first = start({"-open", helloProject}, server->display());
    ASSERT_EQ(first->waitForLine("editor "), "editor codeEditor " + helloProject + "/App.kivo") << allLines(*first);
    ASSERT_TRUE(first->sawLine("painted")) << allLines(*first);

    const auto begun = std::chrono::steady_clock::now();
    auto second = start({"-open", project + "/Home.kivo"}, server->display());
    EXPECT_EQ(second->wait(20000), 0) << allLines(*second);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(10));
    EXPECT_FALSE(second->sawLine("painted", 0)) << allLines(*second);
    EXPECT_EQ(first->waitForLine("editor "), "editor codeEditor " + project + "/Home.kivo") << allLines(*first);

    // Another profile is another environment.
    auto apart = start({"-profile", "other", "-open", project}, server->display());
    EXPECT_TRUE(apart->sawLine("painted")) << allLines(*apart);
    apart->signal(SIGTERM);
    EXPECT_EQ(apart->wait(20000), 0) << allLines(*apart);

    first->signal(SIGKILL);
    first->wait(20000);
    auto next = start({"-open", project}, server->display());
    EXPECT_TRUE(next->sawLine("painted")) << allLines(*next);
    next->signal(SIGTERM);
    EXPECT_EQ(next->wait(20000), 0) << allLines(*next);
}

// Of two starts at once on one profile, one maps the main window; the other
// finds it listening, hands its target over and ends with 0.
TEST_F(EnvironmentWindow, OfTwoStartsAtOnceOneMapsAWindow)
{
    auto one = start({"-open", helloProject}, server->display());
    auto other = start({"-open", helloProject}, server->display());
    const bool oneShows = one->sawLine("painted", 30000);
    TestProcess& shown = oneShows ? *one : *other;
    TestProcess& handed = oneShows ? *other : *one;
    ASSERT_TRUE(shown.sawLine("painted", 30000)) << allLines(*one) << allLines(*other);
    EXPECT_EQ(handed.wait(20000), 0) << allLines(handed);
    EXPECT_FALSE(handed.sawLine("painted", 0)) << allLines(handed);
    EXPECT_EQ(query("xdotool search --onlyvisible --name '^Kivo Darove$' | wc -l"), "1");
    shown.signal(SIGTERM);
    EXPECT_EQ(shown.wait(20000), 0) << allLines(shown);
}

// After a run that ended on SIGSEGV the next start shows the crash view
// (its "watchdog" false), whose "Keep Working" reopens the last project;
// after a run the watchdog found stalled the view says so.
TEST_F(EnvironmentWindow, TheCrashViewComesAfterACrashAndKeepsWorking)
{
    {
        auto kivo = start({"-open", helloProject}, server->display());
        ASSERT_EQ(kivo->waitForLine("editor "), "editor codeEditor " + helloProject + "/App.kivo") << allLines(*kivo);
        ASSERT_TRUE(kivo->sawLine("painted")) << allLines(*kivo);
        // Settings reach their file from a writer thread, at most one write
        // per 300 ms: the crash comes once the open project is recorded there.
        const std::string prefs = folder + "/config/kivo/io.kivo.Kivo.prefs";
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             IdeTest::readFile(prefs).find(helloProject) == std::string::npos &&
             std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kivo->signal(SIGSEGV);
        kivo->wait(20000);
    }
    {
        const auto begun = std::chrono::steady_clock::now();
        auto kivo = start({}, server->display());
        EXPECT_EQ(kivo->waitForLine("editor "), "editor crashEditor watchdog false") << allLines(*kivo);
        EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(500));
        const std::string id = findWindow("Kivo Darove");
        ASSERT_FALSE(id.empty()) << allLines(*kivo);
        EXPECT_TRUE(KivoTest::showsGolden([&] { return grab(id); }, "environment-crash", 1));
        // "Keep Working": right of the centre, below the middle of the
        // editor area (content x 250 to 1200, y 62 to 700, menu strip 24).
        ASSERT_TRUE(
            KivoTest::runTool({"xdotool", "mousemove", "--window", id, "880", "405", "click", "1"}, server->display()));
        EXPECT_TRUE(kivo->sawLine("keep working")) << allLines(*kivo);
        EXPECT_EQ(kivo->waitForLine("editor "), "editor codeEditor " + helloProject + "/App.kivo") << allLines(*kivo);
        kivo->signal(SIGTERM);
        EXPECT_EQ(kivo->wait(20000), 0) << allLines(*kivo);
    }
    IdeTest::writeFile(folder + "/data/kivo/crash-marker", "stalled");
    auto kivo = start({}, server->display());
    EXPECT_EQ(kivo->waitForLine("editor "), "editor crashEditor watchdog true") << allLines(*kivo);
    kivo->signal(SIGTERM);
    EXPECT_EQ(kivo->wait(20000), 0) << allLines(*kivo);
}

// An interface module whose placeholder views recurse, fail, never return
// or are missing: each fault is one line, the environment still opens its
// window, its shortcuts and its pictures.
TEST_F(EnvironmentWindow, FaultyInterfaceViewsStopAlone)
{
    // A checkout of links to this one, with its own copy of ide/ui whose
    // root takes the faulty functions.
    const std::string checkout = folder + "/checkout";
    const std::filesystem::path real = KIVO_CHECKOUT_DIR;
    std::filesystem::create_directories(checkout + "/ide");
    for (const auto& entry : std::filesystem::directory_iterator(real))
        if (entry.path().filename() != "ide" && entry.path().filename() != "build")
            std::filesystem::create_directory_symlink(entry.path(), checkout + "/" + entry.path().filename().string());
    for (const auto& entry : std::filesystem::directory_iterator(real / "ide"))
        if (entry.path().filename() != "ui")
            std::filesystem::create_directory_symlink(
                entry.path(), checkout + "/ide/" + entry.path().filename().string());
    std::filesystem::copy(real / "ide" / "ui", checkout + "/ide/ui", std::filesystem::copy_options::recursive);
    std::string root = IdeTest::readFile(checkout + "/ide/ui/Shell/Ide.kivo");
    for (const char* line : {"    function crashEditor() -> Item { return crash }\n",
             "    function noEditor() -> Item { return nothing }\n",
             "    function noProjectEditor() -> Item { return noProject }\n",
             "    function dirEditor() -> Item { return folder }\n"}) {
        const size_t at = root.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        root.erase(at, std::string(line).size());
    }
    const size_t at = root.find("    function unavailablePanel()");
    ASSERT_NE(at, std::string::npos);
    root.insert(at, IdeTest::readFile(std::string(KIVO_FIXTURES_DIR) + "/ide_shell/faulty_ui/Faults.kivo"));
    IdeTest::writeFile(checkout + "/ide/ui/Shell/Ide.kivo", root);

    auto kivo = start({"-open", "/nonexistent"}, server->display(), {"KIVO_SOURCE_ROOT=" + checkout + "/"});
    const std::string id = findWindow("Kivo Darove");
    ASSERT_FALSE(id.empty()) << allLines(*kivo);
    ASSERT_TRUE(kivo->sawLine("painted")) << allLines(*kivo);
    EXPECT_FALSE(grab(id).pixels.empty());
    ASSERT_TRUE(KivoTest::runTool({"xdotool", "key", "--clearmodifiers", "ctrl+4"}, server->display()));
    EXPECT_TRUE(waitActive("Inspector"));
    ASSERT_TRUE(KivoTest::runTool({"xdotool", "key", "--clearmodifiers", "ctrl+1"}, server->display()));
    EXPECT_TRUE(waitActive("Kivo Darove"));
    kivo->signal(SIGTERM);
    EXPECT_EQ(kivo->wait(20000), 0) << allLines(*kivo);
    const std::string errors = kivo->errorOutput();
    const std::string shell = "/ide/ui/Shell/Ide.kivo:";
    EXPECT_TRUE(std::regex_search(errors, std::regex(shell + "[0-9]+:[0-9]+: halted\n"))) << errors;
    EXPECT_NE(errors.find("dirEditor"), std::string::npos) << errors;
}

// Links forwarded by a second start: a documentation link shows its page
// in the help window; the reset link asks first, and its button wipes the
// preferences but "uuid" and ends the environment.
TEST_F(EnvironmentWindow, ForwardedLinksShowTheirPageOrAskBeforeAReset)
{
    auto kivo = start({"-open", helloProject}, server->display());
    ASSERT_TRUE(kivo->sawLine("painted")) << allLines(*kivo);
    const std::string id = findWindow("Kivo Darove");
    ASSERT_FALSE(id.empty());
    auto link = start({"-open", "kivo://doc/guide%20one"}, server->display());
    EXPECT_EQ(link->wait(20000), 0) << allLines(*link);
    EXPECT_EQ(kivo->waitForLine("help "), "help guide one") << allLines(*kivo);
    EXPECT_TRUE(waitActive("Documentation"));

    link = start({"-open", "kivo://reset/"}, server->display());
    EXPECT_EQ(link->wait(20000), 0) << allLines(*link);
    EXPECT_EQ(kivo->waitForLine("message "), "message Reset Kivo? Its settings and caches are removed and Kivo quits.")
        << allLines(*kivo);
    std::filesystem::create_directories(folder + "/cache/io.kivo.Kivo");
    ASSERT_TRUE(KivoTest::runTool({"xdotool", "windowactivate", "--sync", id}, server->display()));
    ASSERT_TRUE(
        KivoTest::runTool({"xdotool", "mousemove", "--window", id, "730", "162", "click", "1"}, server->display()));
    EXPECT_EQ(kivo->wait(20000), 0) << allLines(*kivo);
    EXPECT_TRUE(kivo->sawLine("reset", 0)) << allLines(*kivo);
    EXPECT_FALSE(std::filesystem::exists(folder + "/cache/io.kivo.Kivo"));
    const std::string prefs = IdeTest::readFile(folder + "/config/kivo/io.kivo.Kivo.prefs");
    EXPECT_EQ(prefs.find("browser."), std::string::npos) << prefs;
}

// The side bar's menu: New Project proposes "Kivo Project" in Documents and
// Return makes it, the next proposal is "Kivo Project 2" and Cancel leaves
// it; Close All Projects asks about the open projects (Cancel keeps them,
// Close Projects closes them), and with none asks about 0. Open Project on
// a folder without a project says so and offers to choose again.
TEST_F(EnvironmentWindow, TheSideBarMenuMakesAndClosesProjects)
{
    const std::string documents = folder + "/home/Documents";
    std::filesystem::create_directories(documents);
    auto kivo = start({"-open", helloProject}, server->display(), {"HOME=" + folder + "/home"});
    ASSERT_TRUE(kivo->sawLine("painted")) << allLines(*kivo);
    const std::string id = findWindow("Kivo Darove");
    ASSERT_FALSE(id.empty()) << allLines(*kivo);
    ASSERT_TRUE(KivoTest::runTool({"xdotool", "windowactivate", "--sync", id}, server->display()));
    ASSERT_TRUE(waitActive("Kivo Darove"));
    // Window points: the menu bar's 24 points are above the root.
    auto click = [&](int x, int y, const char* button) {
        ASSERT_TRUE(KivoTest::runTool(
            {"xdotool", "mousemove", "--window", id, std::to_string(x), std::to_string(y), "click", button},
            server->display()));
    };
    // The side bar's menu, then its row.
    auto sideBarEntry = [&](int row) {
        click(120, 500, "3");
        ASSERT_TRUE(kivo->sawLine("side bar menu")) << allLines(*kivo);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::vector<std::string> moves(size_t(row), "Down");
        moves.push_back("Return");
        ASSERT_TRUE(keys(moves));
    };

    sideBarEntry(1);
    EXPECT_EQ(kivo->waitForLine("save sheet "), "save sheet " + documents + " \"Kivo Project\"") << allLines(*kivo);
    EXPECT_TRUE(KivoTest::showsGolden([&] { return grab(id); }, "environment-new-project", 1));
    ASSERT_TRUE(keys({"Return"}));
    EXPECT_EQ(kivo->waitForLine("editor "), "editor codeEditor " + documents + "/Kivo Project/App.kivo")
        << allLines(*kivo);
    EXPECT_TRUE(std::filesystem::exists(documents + "/Kivo Project/App.states.kivo"));

    sideBarEntry(1);
    EXPECT_EQ(kivo->waitForLine("save sheet "), "save sheet " + documents + " \"Kivo Project 2\"") << allLines(*kivo);
    click(618, 198, "1");
    EXPECT_TRUE(kivo->sawLine("sheet closed")) << allLines(*kivo);
    EXPECT_FALSE(std::filesystem::exists(documents + "/Kivo Project 2"));

    sideBarEntry(2);
    EXPECT_EQ(kivo->waitForLine("message "), "message Close All Projects") << allLines(*kivo);
    EXPECT_EQ(kivo->waitForLine("informative "), "informative Are you sure you want to close the 2 open projects?")
        << allLines(*kivo);
    EXPECT_TRUE(KivoTest::showsGolden([&] { return grab(id); }, "environment-close-all", 1));
    click(578, 206, "1");
    EXPECT_EQ(kivo->waitForLine("sheet closed"), "sheet closed") << allLines(*kivo);
    sideBarEntry(2);
    EXPECT_EQ(kivo->waitForLine("informative "), "informative Are you sure you want to close the 2 open projects?")
        << allLines(*kivo);
    click(730, 206, "1");
    EXPECT_EQ(kivo->waitForLine("editor "), "editor noProjectEditor ") << allLines(*kivo);
    sideBarEntry(2);
    EXPECT_EQ(kivo->waitForLine("informative "), "informative Are you sure you want to close the 0 open projects?")
        << allLines(*kivo);
    click(578, 206, "1");
    EXPECT_EQ(kivo->waitForLine("sheet closed"), "sheet closed") << allLines(*kivo);

    // File, Open Project...: the sheet starts where the project was made.
    std::filesystem::create_directories(documents + "/plain");
    ASSERT_TRUE(keys({"F10", "Right", "Down", "Down", "Return"}));
    EXPECT_EQ(kivo->waitForLine("open sheet "), "open sheet " + documents) << allLines(*kivo);
    ASSERT_TRUE(KivoTest::runTool({"xdotool", "type", "--delay", "50", "plain"}, server->display()));
    ASSERT_TRUE(keys({"Return"}));
    EXPECT_EQ(kivo->waitForLine("message "), "message That doesn't look like a Kivo project") << allLines(*kivo);
    click(730, 206, "1");
    EXPECT_EQ(kivo->waitForLine("open sheet "), "open sheet " + documents) << allLines(*kivo);
    kivo->signal(SIGTERM);
    EXPECT_EQ(kivo->wait(20000), 0) << allLines(*kivo);
}

// Saving an example through its link: the save sheet proposes its name, the
// copy opens, marked as a copy. A name already taken is asked about while
// the copy waits beside it: Cancel drops the copy and keeps the folder,
// Replace moves the folder to the Trash first. A missing example says so.
TEST_F(EnvironmentWindow, SavingAnExampleCopiesItBesideBeforeReplacing)
{
    const std::string documents = folder + "/home/Documents";
    std::filesystem::create_directories(documents);
    IdeTest::writeFile(documents + "/Keep/mine.txt", "the user's\n");
    const std::vector<std::string> env = {"HOME=" + folder + "/home"};
    const std::string docroot = std::string(KIVO_FIXTURES_DIR) + "/ide_shell/docroot";
    auto kivo = start({"-docroot", docroot, "-open", helloProject}, server->display(), env);
    ASSERT_TRUE(kivo->sawLine("painted")) << allLines(*kivo);
    const std::string id = findWindow("Kivo Darove");
    ASSERT_FALSE(id.empty()) << allLines(*kivo);
    auto link = [&](const std::string& address) {
        auto second = start({"-open", address}, server->display(), env);
        EXPECT_EQ(second->wait(20000), 0) << allLines(*second);
        ASSERT_TRUE(KivoTest::runTool({"xdotool", "windowactivate", "--sync", id}, server->display()));
    };
    auto click = [&](int x, int y) {
        ASSERT_TRUE(KivoTest::runTool(
            {"xdotool", "mousemove", "--window", id, std::to_string(x), std::to_string(y), "click", "1"},
            server->display()));
    };

    link("kivo://doc/saveproject/Clock");
    EXPECT_EQ(kivo->waitForLine("save sheet "), "save sheet " + documents + " \"Clock\"") << allLines(*kivo);
    ASSERT_TRUE(keys({"Return"}));
    EXPECT_EQ(kivo->waitForLine("editor "), "editor codeEditor " + documents + "/Clock/App.kivo") << allLines(*kivo);
    EXPECT_EQ(IdeTest::readFile(documents + "/Clock/project.kivometa"), "name: Clock\ncopied: true\n");
    EXPECT_EQ(IdeTest::readFile(documents + "/Clock/pages/Face.kivo"),
        IdeTest::readFile(docroot + "/doc/examples/Clock/pages/Face.kivo"));

    for (const bool replace : {false, true}) {
        link("kivo://doc/saveproject/Clock");
        EXPECT_EQ(kivo->waitForLine("save sheet "), "save sheet " + documents + " \"Clock 2\"") << allLines(*kivo);
        ASSERT_TRUE(KivoTest::runTool({"xdotool", "type", "--delay", "50", "Keep"}, server->display()));
        ASSERT_TRUE(keys({"Return"}));
        const std::string copied = kivo->waitForLine("copied ");
        ASSERT_FALSE(copied.empty()) << allLines(*kivo);
        const std::string copy = copied.substr(7);
        EXPECT_EQ(kivo->waitForLine("message "), "message \u201cKeep\u201d already exists. Do you want to replace it?")
            << allLines(*kivo);
        // While the question waits, the copy is whole and the folder as it was.
        EXPECT_TRUE(std::filesystem::exists(copy + "/pages/Face.kivo")) << copy;
        EXPECT_EQ(IdeTest::readFile(documents + "/Keep/mine.txt"), "the user's\n");
        click(replace ? 730 : 578, 206);
        if (replace) {
            EXPECT_EQ(kivo->waitForLine("editor "), "editor codeEditor " + documents + "/Keep/App.kivo")
                << allLines(*kivo);
            EXPECT_EQ(IdeTest::readFile(folder + "/data/Trash/files/Keep/mine.txt"), "the user's\n");
        } else {
            EXPECT_EQ(kivo->waitForLine("sheet closed"), "sheet closed") << allLines(*kivo);
            EXPECT_EQ(IdeTest::readFile(documents + "/Keep/mine.txt"), "the user's\n");
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::filesystem::exists(copy) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(std::filesystem::exists(copy)) << copy;
    }

    link("kivo://doc/saveproject/Nope");
    EXPECT_EQ(kivo->waitForLine("message "), "message Example not found") << allLines(*kivo);
    kivo->signal(SIGTERM);
    EXPECT_EQ(kivo->wait(20000), 0) << allLines(*kivo);
}

// A share from the share service of the preferences (a loopback server):
// -openshare of an example shows "Downloading Clock..." over the window
// while its pack comes, then offers it for saving under its name; the copy
// opens, marked as a copy and without the pack's own "__kivo_" records. A
// forwarded link to a share that is no example says it cannot be opened;
// Cancel on the sheet stops a download.
TEST_F(EnvironmentWindow, AnExampleShareDownloadsAndOpensAsAProject)
{
    const std::string clock = std::string(KIVO_FIXTURES_DIR) + "/ide_shell/docroot/doc/examples/Clock";
    PackFile pack;
    for (const char* name : {"App.kivo", "project.kivometa", "pages/Face.kivo"})
        pack.appendData(KString(name), KString::fromUtf8(IdeTest::readFile(clock + "/" + name)), PackFile::Plain);
    pack.appendData(KString("__kivo_exportHash"), KString("x:1"), PackFile::Plain);
    const KString image = pack.image();
    const std::string blob(image.constData(), size_t(image.length()));
    const std::string md5 = image.md5Hex().toStdString();
    const std::string example(64, 'c'), other(64, 'd');
    std::atomic<bool> release{false};
    KivoTest::HttpTestServer service([&](const KivoTest::HttpTestRequest& request) {
        const auto info = [&](const char* name, bool isExample) {
            return KivoTest::HttpTestReply::make(200,
                "{\"size\": " + std::to_string(blob.size()) + ", \"md5\": \"" + md5 + "\", \"share_name\": \"" + name +
                    "\", \"is_example\": " + (isExample ? "true" : "false") + "}",
                "application/json");
        };
        if (request.target == "/share/" + example + "?query=info")
            return info("Clock", true);
        if (request.target == "/share/" + other + "?query=info")
            return info("Other", false);
        if (request.target == "/api/share/blob/" + md5 + "/" + example) {
            // The pack waits until the test has seen the sheet.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!release && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return KivoTest::HttpTestReply::make(200, blob, "application/octet-stream");
        }
        return KivoTest::HttpTestReply::make(404, "none");
    });
    Platform::PreferenceValue base;
    base.kind = Platform::PreferenceValue::String;
    base.text = service.url("");
    Platform::PreferenceValue host = base;
    host.text = "share.example";
    IdeTest::writeFile(folder + "/config/kivo/io.kivo.Kivo.prefs",
        Platform::PreferencesStore::serialize({{"share.baseUrl", base}, {"share.host", host}}));
    const std::string documents = folder + "/home/Documents";
    std::filesystem::create_directories(documents);
    const std::vector<std::string> env = {"HOME=" + folder + "/home"};

    auto kivo = start({"-openshare", "kivo://" + example}, server->display(), env);
    EXPECT_EQ(kivo->waitForLine("download "), "download Downloading Clock...") << allLines(*kivo);
    const std::string sheet = findWindow("Download");
    ASSERT_FALSE(sheet.empty()) << allLines(*kivo);
    // The text reaches the sheet a frame after the report: its first line
    // is read until it shows dark pixels.
    PixelImage picture;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
         std::chrono::steady_clock::now() < until;) {
        picture = KivoTest::grabStableWindow(server->display(), sheet);
        bool text = false;
        for (int y = 16; y < 40 && y < picture.height; ++y)
            for (int x = 16; x < 200 && x < picture.width; ++x)
                text = text || (picture.pixels[size_t(y * picture.width + x)] & 0xFFu) < 0x60;
        if (text)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(matchesGolden(picture, "environment-downloading", 1));
    release = true;
    EXPECT_EQ(kivo->waitForLine("downloaded "), "downloaded Clock") << allLines(*kivo);
    EXPECT_EQ(kivo->waitForLine("save sheet "), "save sheet " + documents + " \"Clock\"") << allLines(*kivo);
    ASSERT_TRUE(keys({"Return"}));
    EXPECT_EQ(kivo->waitForLine("editor "), "editor codeEditor " + documents + "/Clock/App.kivo") << allLines(*kivo);
    EXPECT_EQ(IdeTest::readFile(documents + "/Clock/project.kivometa"), "name: Clock\ncopied: true\n");
    EXPECT_EQ(IdeTest::readFile(documents + "/Clock/pages/Face.kivo"), IdeTest::readFile(clock + "/pages/Face.kivo"));
    EXPECT_FALSE(std::filesystem::exists(documents + "/Clock/__kivo_exportHash"));

    auto link = start({"-open", "kivo://" + other}, server->display(), env);
    EXPECT_EQ(link->wait(20000), 0) << allLines(*link);
    EXPECT_EQ(kivo->waitForLine("download closed"), "download closed") << allLines(*kivo);
    EXPECT_EQ(kivo->waitForLine("message "), "message Cannot open Other") << allLines(*kivo);

    release = false;
    link = start({"-open", "kivo://" + example}, server->display(), env);
    EXPECT_EQ(link->wait(20000), 0) << allLines(*link);
    EXPECT_EQ(kivo->waitForLine("download "), "download Downloading Clock...") << allLines(*kivo);
    const std::string again = findWindow("Download");
    ASSERT_FALSE(again.empty()) << allLines(*kivo);
    // Cancel: the sheet's lower right.
    ASSERT_TRUE(
        KivoTest::runTool({"xdotool", "mousemove", "--window", again, "340", "90", "click", "1"}, server->display()));
    EXPECT_EQ(kivo->waitForLine("download cancelled"), "download cancelled") << allLines(*kivo);
    EXPECT_EQ(kivo->waitForLine("download closed"), "download closed") << allLines(*kivo);
    release = true;
    // The stopped download never finishes: no second copy is offered.
    kivo->waitForLine("downloaded ", 1500);
    int downloads = 0;
    for (const std::string& line : kivo->lines())
        downloads += line.rfind("downloaded ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(downloads, 1) << allLines(*kivo);
    kivo->signal(SIGTERM);
    EXPECT_EQ(kivo->wait(20000), 0) << allLines(*kivo);
}

// "Show memory footprint data" stored on: a line with the process's
// footprint every second, from the start.
TEST_F(EnvironmentWindow, TheMemorySwitchReportsTheFootprint)
{
    storeSwitchesOn({"internal.memoryFootprint"});
    auto kivo = start({"-open", helloProject}, server->display());
    ASSERT_TRUE(kivo->sawLine("painted")) << allLines(*kivo);
    for (int line = 0; line < 2; ++line)
        EXPECT_TRUE(std::regex_match(kivo->waitForLine("Memory: ", 20000), std::regex("Memory: [1-9][0-9]*")))
            << allLines(*kivo);
    kivo->signal(SIGTERM);
    EXPECT_EQ(kivo->wait(20000), 0) << allLines(*kivo);
}

// With the "Show Darove focus" switch stored on, the focus is reported as
// the switch comes on at start (nothing has it yet), and a click into the
// code editor prints the main window's focus chain, outermost first, one
// more space of indent per item, each item of the interface module with
// where it is written.
TEST_F(EnvironmentWindow, TheFocusSwitchReportsFocusChanges)
{
    storeSwitchesOn({"internal.showFocus"});
    auto kivo = start({"-open", helloProject}, server->display());
    ASSERT_EQ(kivo->waitForLine("Focus for Darove window:"), "Focus for Darove window:") << allLines(*kivo);
    EXPECT_EQ(kivo->waitForLine("  "), "  null") << allLines(*kivo);
    ASSERT_TRUE(kivo->sawLine("painted")) << allLines(*kivo);
    const std::string id = findWindow("Kivo Darove");
    ASSERT_FALSE(id.empty()) << allLines(*kivo);
    ASSERT_TRUE(KivoTest::runTool({"xdotool", "windowactivate", "--sync", id}, server->display()));
    ASSERT_TRUE(
        KivoTest::runTool({"xdotool", "mousemove", "--window", id, "500", "341", "click", "1"}, server->display()));
    ASSERT_EQ(kivo->waitForLine("Focus for Darove window:"), "Focus for Darove window:") << allLines(*kivo);
    // The outermost item is the window's stack view, made by the shell; the
    // next the interface module's main item, placed where App.kivo writes it.
    const std::string app = IdeTest::readFile(std::string(KIVO_CHECKOUT_DIR) + "/ide/ui/App.kivo");
    const size_t written = app.find("Shell.Ide as main");
    ASSERT_NE(written, std::string::npos);
    const size_t lineStart = app.rfind('\n', written) + 1;
    const std::string place =
        "App.kivo:" + std::to_string(std::count(app.begin(), app.begin() + long(written), '\n') + 1) + ":" +
        std::to_string(written - lineStart + 1);
    EXPECT_EQ(kivo->waitForLine("  "), "  StackView") << allLines(*kivo);
    EXPECT_EQ(kivo->waitForLine("   "), "   Ide (" + place + ")") << allLines(*kivo);
    kivo->signal(SIGTERM);
    EXPECT_EQ(kivo->wait(20000), 0) << allLines(*kivo);
}

// Switches that nothing in this build reads are disabled entries; one
// stored on says once at start that it changes nothing. A timed start with
// KIVO_STARTUP_SHARES set follows its time with where the time went.
TEST_F(EnvironmentWindow, UnreadSwitchesSayTheyChangeNothingAndTheStartupReportsItsShares)
{
    storeSwitchesOn({"internal.noSubpixelHinting", "internal.showVisualPuppet"});
    auto kivo = start({"-startuptime", "-open", helloProject}, server->display(), {"KIVO_STARTUP_SHARES=1"});
    ASSERT_TRUE(kivo->sawLine("painted")) << allLines(*kivo);
    kivo->signal(SIGTERM);
    EXPECT_EQ(kivo->wait(20000), 0) << allLines(*kivo);
    int hinting = 0, puppet = 0, shares = 0;
    for (const std::string& line : kivo->lines()) {
        hinting += line.rfind("KivoIDE: the switch \"Disable sub-pixel font hinting\" changes nothing: text is always "
                              "drawn in greyscale",
                       0) == 0;
        puppet += line ==
            "KivoIDE: the switch \"Show Visual Puppet\" changes nothing: it is read by the designer, "
            "which is not in this build";
        if (line.rfind("Startup shares:", 0) == 0) {
            ++shares;
            EXPECT_TRUE(std::regex_match(line,
                std::regex("Startup shares: X and EGL [0-9.]+ms, module [0-9.]+ms, root [0-9.]+ms, first paint "
                           "[0-9.]+ms")))
                << line;
        }
    }
    EXPECT_EQ(hinting, 1) << allLines(*kivo);
    EXPECT_EQ(puppet, 1) << allLines(*kivo);
    EXPECT_EQ(shares, 1) << allLines(*kivo);
}

} // namespace
