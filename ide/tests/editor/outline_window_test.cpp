// The code outline in a real window under Xvfb: a row dragged with the mouse
// onto another row moves its object in the file through the source model,
// as one undo step; the drag shows the row's picture under the pointer and
// the drop indicator on the row it is over.
#include "support/code_editor_window_fixture.h"
#include "support/gl_pixel_target.h"
#include "support/ide_test_support.h"
#include "support/window_pictures.h"
#include "support/window_test_support.h"
#include "support/xvfb_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using KivoTest::TestProcess;
using KivoTest::XvfbServer;

// The text as the runner prints it: line breaks as "\n".
std::string printed(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

class OutlineWindow : public KivoTest::CodeEditorWindowFixture {
protected:
    void SetUp() override { setUpProject("outline-window-"); }

    bool mouse(const std::vector<std::string>& steps)
    {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), steps.begin(), steps.end());
        return KivoTest::runTool(argv, server->display());
    }

    // Waits for the runner to print this text of the file.
    std::string waitForText(TestProcess& window, const std::string& text)
    {
        const std::string wanted = "editor text " + printed(text);
        std::string last;
        for (int i = 0; i < 40 && last != wanted; ++i) {
            const std::string next = window.waitForLine("editor text ", 5000);
            if (next.empty())
                break;
            last = next;
        }
        return last.empty() ? last : last.substr(std::string("editor text ").size());
    }
};

// The outline's rows are 20 points high at x 400 to 560: "Rectangle b"
// (row 4) pressed and moved onto the middle of "Text a1" (row 2) drops it
// into a1, whose only child it becomes. While the pointer rests over a1 the
// picture shows the dragged row translucent and a1 framed.
TEST_F(OutlineWindow, ARowDraggedOntoAnotherMovesItsObjectAsOneUndoStep)
{
    const std::string cases = std::string(KIVO_FIXTURES_DIR) + "/outline/into_object_without_children";
    const std::string before = IdeTest::readFile(cases + "/before.kivo");
    const std::string after = IdeTest::readFile(cases + "/after.kivo");
    auto window = open(cases + "/before.kivo");
    ASSERT_FALSE(id.empty()) << window->errorOutput();
    ASSERT_TRUE(KivoTest::runTool({"xdotool", "windowactivate", "--sync", id}, server->display()));
    ASSERT_TRUE(window->sawLine("became key")) << window->errorOutput();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    ASSERT_TRUE(mouse({"mousemove", "--window", id, "470", "90", "sleep", "0.3", "mousedown", "1"}));
    for (const char* y : {"86", "80", "72", "64", "56", "50"})
        ASSERT_TRUE(mouse({"sleep", "0.05", "mousemove", "--window", id, "470", y}));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(KivoTest::showsGolden([&] { return grab(); }, "outline-window-dragging", 1));
    ASSERT_TRUE(mouse({"mouseup", "1"}));
    EXPECT_EQ(waitForText(*window, after), printed(after)) << window->errorOutput();

    window->signal(SIGRTMIN + 2);
    EXPECT_EQ(waitForText(*window, before), printed(before)) << window->errorOutput();
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(), 0);
}

} // namespace
