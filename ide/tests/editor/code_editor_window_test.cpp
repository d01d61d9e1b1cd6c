// The code editor panel in a real window under Xvfb: the interface module's
// items over a program root, a component file opened in it, typed into,
// selected and scrolled with xdotool, each step against a golden.
#include "support/code_editor_window_fixture.h"
#include "support/gl_pixel_target.h"
#include "support/ide_test_support.h"
#include "support/window_pictures.h"
#include "support/window_test_support.h"
#include "support/xvfb_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using KivoTest::TestProcess;
using KivoTest::XvfbServer;

class CodeEditorWindow : public KivoTest::CodeEditorWindowFixture {
protected:
    void SetUp() override { setUpProject("editor-window-"); }

    bool keys(const std::vector<std::string>& names)
    {
        std::vector<std::string> argv = {"xdotool", "key", "--delay", "30"};
        argv.insert(argv.end(), names.begin(), names.end());
        return KivoTest::runTool(argv, server->display());
    }

    // Focuses the text by a click, types word at the end of the first
    // line, and waits for the word in the text and for the completion lists
    // to settle. A list arrives from the worker for each key typed; under
    // load lists of earlier letters may still be on their way once the word
    // is in the text, and a newer list resets the selection, so this waits
    // until no list has come for 2 s. Returns the last list (empty when the
    // word or a list holding entry never came).
    std::string typeAndWaitForList(TestProcess& window, const std::string& word, const std::string& entry)
    {
        if (!KivoTest::runTool({"xdotool", "windowactivate", "--sync", id}, server->display()) ||
            !window.sawLine("became key")) {
            ADD_FAILURE() << "the window did not become key: " << window.errorOutput();
            return std::string();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (!KivoTest::runTool(
                {"xdotool", "mousemove", "--window", id, "300", "12", "click", "1"}, server->display()) ||
            !keys({"Down", "End", "Return"}) ||
            !KivoTest::runTool({"xdotool", "type", "--delay", "30", word}, server->display())) {
            ADD_FAILURE() << "xdotool failed";
            return std::string();
        }
        const std::string inText = "    " + word + "\\n";
        std::string typed;
        for (int i = 0; i < 40 && typed.find(inText) == std::string::npos; ++i)
            typed = window.waitForLine("editor text ", 2000);
        if (typed.find(inText) == std::string::npos) {
            ADD_FAILURE() << "never typed: " << typed << window.errorOutput();
            return std::string();
        }
        std::string listed;
        for (int i = 0; i < 8 && listed.find(entry) == std::string::npos; ++i)
            listed = window.waitForLine("editor completion ", 10000);
        for (int i = 0; i < 20; ++i) {
            const std::string later = window.waitForLine("editor completion ", 2000);
            if (later.empty())
                break;
            listed = later;
        }
        return listed;
    }
};

// Opened: the gutter numbers the file's lines, the text shows in the code
// font. Typed: Return at a line's end indents the new line as the one
// above, and the gutter grows by one line. Selected: Shift+Up over the
// typed line.
TEST_F(CodeEditorWindow, OpensTypesAndSelects)
{
    auto window = open(std::string(KIVO_FIXTURES_DIR) + "/editor_window/Card.kivo");
    ASSERT_FALSE(id.empty()) << window->errorOutput();
    ASSERT_TRUE(KivoTest::runTool({"xdotool", "windowactivate", "--sync", id}, server->display()));
    ASSERT_TRUE(window->sawLine("became key")) << window->errorOutput();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(KivoTest::showsGolden([&] { return grab(); }, "editor-window-opened", 1));

    // A click past the end of the first line puts the caret there.
    ASSERT_TRUE(
        KivoTest::runTool({"xdotool", "mousemove", "--window", id, "300", "12", "click", "1"}, server->display()));
    ASSERT_TRUE(keys({"Down", "Down", "Down", "End", "Return"}));
    ASSERT_TRUE(KivoTest::runTool({"xdotool", "type", "--delay", "30", "radius: 8"}, server->display()));
    const std::string typed = "editor text Rectangle {\\n    width: 200\\n    height: 120\\n    color: #FFFFFF\\n"
                              "    radius: 8\\n    Text {\\n        text: \"Hello\"\\n    }\\n}\\n";
    std::string last;
    for (int i = 0; i < 40 && last != typed; ++i)
        last = window->waitForLine("editor text ", 2000);
    EXPECT_EQ(last, typed) << [&] {
        std::string all;
        for (const std::string& line : window->lines())
            all += line + "\n";
        return all;
    }();
    EXPECT_EQ(
        window->waitForLine("editor gutter "), "editor gutter  1\\n 2\\n 3\\n 4\\n 5\\n 6\\n 7\\n 8\\n 9\\n10\\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(KivoTest::showsGolden([&] { return grab(); }, "editor-window-typed", 1));

    ASSERT_TRUE(keys({"shift+Home", "shift+Up"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(KivoTest::showsGolden([&] { return grab(); }, "editor-window-selection", 1));
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
}

// A right click on the text opens the code menu for the word under it (the
// runner prints the menu's rows): help for the literal's type (the end of a
// line's colour counts), and only the clipboard commands below the text.
TEST_F(CodeEditorWindow, ARightClickOpensTheCodeMenu)
{
    auto window = open(std::string(KIVO_FIXTURES_DIR) + "/editor_window/Card.kivo");
    ASSERT_FALSE(id.empty()) << window->errorOutput();
    ASSERT_TRUE(KivoTest::runTool({"xdotool", "windowactivate", "--sync", id}, server->display()));
    ASSERT_TRUE(window->sawLine("became key")) << window->errorOutput();
    struct Case {
        const char* x;
        const char* y;
        const char* menu;
    } cases[] = {
        {"160", "32", "editor menu See help for \"Int\"|Cut,Copy,Paste"},
        {"300", "70", "editor menu See help for \"Color\"|Cut,Copy,Paste"},
        {"300", "180", "editor menu Cut,Copy,Paste"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(
            KivoTest::runTool({"xdotool", "mousemove", "--window", id, c.x, c.y, "click", "3"}, server->display()));
        EXPECT_EQ(window->waitForLine("editor menu ", 5000), c.menu) << c.x << "," << c.y;
    }
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
}

// The highlighter's colours reach the screen: keywords, type names,
// literals, comments, documentation comments and declared names each in the
// colour of the highlighter's table.
TEST_F(CodeEditorWindow, ShowsTheSourceInColour)
{
    auto window = open(std::string(KIVO_FIXTURES_DIR) + "/editor_window/Colours.kivo");
    ASSERT_FALSE(id.empty()) << window->errorOutput();
    ASSERT_TRUE(KivoTest::runTool({"xdotool", "windowactivate", "--sync", id}, server->display()));
    ASSERT_TRUE(window->sawLine("became key")) << window->errorOutput();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(KivoTest::showsGolden([&] { return grab(); }, "editor-window-colours", 1));
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
}

// In the dark theme the view, its gutter and the plain text take their dark
// colours; the token colours stay those of the highlighter's table.
TEST_F(CodeEditorWindow, ShowsTheDarkTheme)
{
    {
        // The environment's root hands the view its dark mode.
        const std::string path = folder + "/App.kivo";
        std::string app = IdeTest::readFile(path);
        const std::string view = "CodeEditor.View as view { }";
        ASSERT_NE(app.find(view), std::string::npos);
        app.replace(app.find(view), view.size(), "CodeEditor.View as view { dark: true }");
        const std::string panel = "CodeEditor.Panel as panel {";
        ASSERT_NE(app.find(panel), std::string::npos);
        app.replace(app.find(panel), panel.size(), panel + "\n        dark: true");
        IdeTest::writeFile(path, app);
    }
    auto window = open(std::string(KIVO_FIXTURES_DIR) + "/editor_window/Colours.kivo");
    ASSERT_FALSE(id.empty()) << window->errorOutput();
    ASSERT_TRUE(KivoTest::runTool({"xdotool", "windowactivate", "--sync", id}, server->display()));
    ASSERT_TRUE(window->sawLine("became key")) << window->errorOutput();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(KivoTest::showsGolden([&] { return grab(); }, "editor-window-dark", 1));
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
}

// A build's error stands on a bar after the end of its line, in the
// error's colours, with the message.
TEST_F(CodeEditorWindow, ShowsABuildErrorAfterItsLine)
{
    std::vector<std::string> argv = {KIVO_WINDOW_RUNNER, "-ide", "-size", "560x300", "-code-editor",
        std::string(KIVO_FIXTURES_DIR) + "/editor_window/Errors.kivo", "-code-editor-build", folder + "/App.kivo"};
    const std::vector<std::string> env = {"LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=llvmpipe",
        "MESA_SHADER_CACHE_DISABLE=true", "XDG_CONFIG_HOME=" + folder, "XDG_DATA_HOME=" + folder,
        std::string("KIVO_SOURCE_ROOT=") + KIVO_CHECKOUT_DIR + "/"};
    auto window = std::make_unique<TestProcess>(argv, server->display(), env);
    EXPECT_EQ(window->waitForLine("editor errors "), "editor errors 1");
    id = KivoTest::printedWindowId(*window);
    ASSERT_FALSE(id.empty()) << window->errorOutput();
    window->waitForLine("frame ");
    ASSERT_TRUE(KivoTest::runTool({"xdotool", "windowactivate", "--sync", id}, server->display()));
    ASSERT_TRUE(window->sawLine("became key")) << window->errorOutput();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(KivoTest::showsGolden([&] { return grab(); }, "editor-window-error-bar", 1));
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
}

// "Go to element" from Card into Colours: the trail over the editors shows
// both names, the shown file's darker. A click on Card goes back to it, and
// the trail, down to one file, goes.
TEST_F(CodeEditorWindow, TheBackTrailShowsItsFilesAndGoesBack)
{
    for (const char* name : {"Card.kivo", "Colours.kivo"})
        std::filesystem::copy_file(std::string(KIVO_FIXTURES_DIR) + "/editor_window/" + name, folder + "/" + name);
    std::vector<std::string> argv = {KIVO_WINDOW_RUNNER, "-ide", "-size", "560x300", "-code-editor",
        folder + "/Card.kivo", "-code-editor-trail", folder + "/Colours.kivo", folder + "/App.kivo"};
    const std::vector<std::string> env = {"LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=llvmpipe",
        "MESA_SHADER_CACHE_DISABLE=true", "XDG_CONFIG_HOME=" + folder, "XDG_DATA_HOME=" + folder,
        std::string("KIVO_SOURCE_ROOT=") + KIVO_CHECKOUT_DIR + "/"};
    auto window = std::make_unique<TestProcess>(argv, server->display(), env);
    EXPECT_EQ(window->waitForLine("editor opened "), "editor opened Colours.kivo");
    id = KivoTest::printedWindowId(*window);
    ASSERT_FALSE(id.empty()) << window->errorOutput();
    window->waitForLine("frame ");
    ASSERT_TRUE(KivoTest::runTool({"xdotool", "windowactivate", "--sync", id}, server->display()));
    ASSERT_TRUE(window->sawLine("became key")) << window->errorOutput();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(KivoTest::showsGolden([&] { return grab(); }, "editor-window-back-trail", 1));

    ASSERT_TRUE(
        KivoTest::runTool({"xdotool", "mousemove", "--window", id, "16", "10", "click", "1"}, server->display()));
    EXPECT_EQ(window->waitForLine("editor opened ", 5000), "editor opened Card.kivo") << window->errorOutput();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(KivoTest::showsGolden([&] { return grab(); }, "editor-window-back-trail-back", 1));
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
}

// A file changed on disk under unsaved edits: the bar says so and offers
// both texts; "Keep Mine" clicked keeps the typed text, which is saved.
TEST_F(CodeEditorWindow, AChangeOnDiskUnderEditsOffersTheChoice)
{
    const std::string file = folder + "/Card.kivo";
    std::filesystem::copy_file(std::string(KIVO_FIXTURES_DIR) + "/editor_window/Card.kivo", file);
    const std::string original = IdeTest::readFile(file);
    auto window = open(file, "-code-editor-watched");
    ASSERT_FALSE(id.empty()) << window->errorOutput();
    ASSERT_TRUE(KivoTest::runTool({"xdotool", "windowactivate", "--sync", id}, server->display()));
    ASSERT_TRUE(window->sawLine("became key")) << window->errorOutput();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(
        KivoTest::runTool({"xdotool", "mousemove", "--window", id, "300", "12", "click", "1"}, server->display()));
    ASSERT_TRUE(keys({"Home", "x"}));
    ASSERT_FALSE(window->waitForLine("editor text ", 5000).empty());
    IdeTest::writeFile(file, "Item {\n}\n");
    EXPECT_EQ(window->waitForLine("editor notice ", 5000),
        "editor notice Card.kivo: changed on disk while edits were unsaved [choice]");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(KivoTest::showsGolden([&] { return grab(); }, "editor-window-conflict", 1));
    // "Keep Mine", the first button under the bar's line.
    ASSERT_TRUE(
        KivoTest::runTool({"xdotool", "mousemove", "--window", id, "50", "287", "click", "1"}, server->display()));
    const std::string cleared = window->waitForLine("editor notice", 5000);
    EXPECT_EQ(cleared.substr(0, cleared.find_last_not_of(' ') + 1), "editor notice");
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
    // The editor's text was written on the way out.
    EXPECT_EQ(IdeTest::readFile(file), "x" + original);
}

// A fold arrow clicked folds its block: the gutter leaves out the hidden
// lines and the arrow points right; clicked again, the block opens.
TEST_F(CodeEditorWindow, FoldArrowsFoldAndUnfold)
{
    auto window = open(std::string(KIVO_FIXTURES_DIR) + "/editor_window/Card.kivo");
    ASSERT_FALSE(id.empty()) << window->errorOutput();
    ASSERT_TRUE(KivoTest::runTool({"xdotool", "windowactivate", "--sync", id}, server->display()));
    ASSERT_TRUE(window->sawLine("became key")) << window->errorOutput();
    auto gutterAfterClick = [&] {
        // The arrow of line 5 ("Text {") sits at the gutter's right edge.
        EXPECT_TRUE(
            KivoTest::runTool({"xdotool", "mousemove", "--window", id, "28", "89", "click", "1"}, server->display()));
        return window->waitForLine("editor shown gutter ", 4000);
    };
    EXPECT_EQ(gutterAfterClick(), "editor shown gutter 1\\n2\\n3\\n4\\n5\\n8\\n9\\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(KivoTest::showsGolden([&] { return grab(); }, "editor-window-folded", 1));
    EXPECT_EQ(gutterAfterClick(), "editor shown gutter 1\\n2\\n3\\n4\\n5\\n6\\n7\\n8\\n9\\n");
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
}

// A file of 120 lines: the gutter is three digits wide and follows the text
// as the caret moving down scrolls it.
TEST_F(CodeEditorWindow, TheGutterScrollsWithTheText)
{
    const std::string file = folder + "/Long.kivo";
    {
        std::ofstream out(file);
        out << "Item {\n";
        for (int i = 1; i <= 118; ++i)
            out << "    property Int p" << i << ": " << i << "\n";
        out << "}\n";
    }
    auto window = open(file);
    ASSERT_FALSE(id.empty()) << window->errorOutput();
    ASSERT_TRUE(KivoTest::runTool({"xdotool", "windowactivate", "--sync", id}, server->display()));
    ASSERT_TRUE(window->sawLine("became key")) << window->errorOutput();
    ASSERT_TRUE(
        KivoTest::runTool({"xdotool", "mousemove", "--window", id, "300", "12", "click", "1"}, server->display()));
    ASSERT_TRUE(KivoTest::runTool({"xdotool", "key", "--repeat", "30", "--delay", "20", "Down"}, server->display()));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_TRUE(KivoTest::showsGolden([&] { return grab(); }, "editor-window-scrolled", 1));
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
}

} // namespace

// Completion: a word typed in a member position lists the object's
// properties under the caret; Down selects a row; Return applies it as a
// binding with its placeholder selected, and the list goes.
TEST_F(CodeEditorWindow, CompletionListsAppliesAndHides)
{
    auto window = open(std::string(KIVO_FIXTURES_DIR) + "/editor_window/Card.kivo");
    ASSERT_FALSE(id.empty()) << window->errorOutput();
    const std::string listed = typeAndWaitForList(*window, "opac", " opacity");
    EXPECT_NE(listed.find(" opacity"), std::string::npos) << listed << window->errorOutput();
    ASSERT_TRUE(keys({"Down"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(KivoTest::showsGolden([&] { return grab(); }, "editor-window-completion", 1));

    ASSERT_TRUE(keys({"Return"}));
    const std::string applied = "editor text Rectangle {\\n    width: 200\\n    opacity: \xC2\xAB"
                                "expression\xC2\xBB\\n    height: 120\\n";
    std::string last;
    for (int i = 0; i < 40 && last.rfind(applied, 0) != 0; ++i)
        last = window->waitForLine("editor text ", 2000);
    EXPECT_EQ(last.substr(0, applied.size()), applied);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(KivoTest::showsGolden([&] { return grab(); }, "editor-window-completion-applied", 1));
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
}

// The help line: a type name typed in a member position lists the item
// types; the list's help line names the current entry's element, and a
// click on it opens that element's help.
TEST_F(CodeEditorWindow, CompletionHelpLineOpensHelp)
{
    auto window = open(std::string(KIVO_FIXTURES_DIR) + "/editor_window/Card.kivo");
    ASSERT_FALSE(id.empty()) << window->errorOutput();
    const std::string listed = typeAndWaitForList(*window, "Rectan", " Rectangle");
    EXPECT_NE(listed.find(" Rectangle"), std::string::npos) << listed << window->errorOutput();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(KivoTest::showsGolden([&] { return grab(); }, "editor-window-completion-help", 1));
    // The help line lies under the list's one row, beside the caret of
    // the third line.
    ASSERT_TRUE(
        KivoTest::runTool({"xdotool", "mousemove", "--window", id, "185", "91", "click", "1"}, server->display()));
    EXPECT_EQ(window->waitForLine("editor help ", 10000), "editor help Rectangle") << window->errorOutput();
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
}
