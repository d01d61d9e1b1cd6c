#pragma once

// A window test of the code editor panel under Xvfb: a project of the
// editor-window fixture's root beside the interface module's code editor
// components, and the window runner with the panel over that root.

#include "support/ide_test_support.h"
#include "support/window_pictures.h"
#include "support/window_test_support.h"
#include "support/xvfb_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace KivoTest {

class CodeEditorWindowFixture : public testing::Test {
protected:
    // The project goes to the build tree's scratch folder <prefix><test
    // name> (IdeTest::scratch): a fixed folder under /tmp was shared with the
    // same test of every other checkout running at the same time.
    void setUpProject(const std::string& prefix)
    {
        if (x11TestsDisabled())
            GTEST_SKIP() << "KIVO_NO_X11=1";
        server = std::make_unique<XvfbServer>(XvfbServer::windowTestOptions(true));
        ASSERT_TRUE(server->running()) << server->error();
        folder = IdeTest::scratch(prefix + testing::UnitTest::GetInstance()->current_test_info()->name());
        namespace fs = std::filesystem;
        fs::create_directories(folder + "/CodeEditor");
        fs::copy_file(std::string(KIVO_FIXTURES_DIR) + "/editor_window/App.kivo", folder + "/App.kivo");
        for (const auto& entry : fs::directory_iterator(std::string(KIVO_CHECKOUT_DIR) + "/ide/ui/CodeEditor"))
            fs::copy_file(entry.path(), folder + "/CodeEditor/" + entry.path().filename().string());
    }

    // The runner with the panel over the project's root, opening file; id
    // is its window once it printed one, and the first frame has come.
    std::unique_ptr<TestProcess> open(const std::string& file, const std::string& option = "-code-editor")
    {
        std::vector<std::string> argv = {
            KIVO_WINDOW_RUNNER, "-ide", "-size", "560x300", option, file, folder + "/App.kivo"};
        const std::vector<std::string> env = {"LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=llvmpipe",
            "MESA_SHADER_CACHE_DISABLE=true", "XDG_CONFIG_HOME=" + folder, "XDG_DATA_HOME=" + folder,
            std::string("KIVO_SOURCE_ROOT=") + KIVO_CHECKOUT_DIR + "/"};
        auto process = std::make_unique<TestProcess>(argv, server->display(), env);
        id = printedWindowId(*process);
        if (!id.empty())
            process->waitForLine("frame ");
        return process;
    }

    // The runner keeps the caret from blinking.
    PixelImage grab() { return grabStableWindow(server->display(), id); }

    std::unique_ptr<XvfbServer> server;
    std::string folder;
    std::string id;
};

} // namespace KivoTest
