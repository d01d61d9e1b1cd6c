#include "app/command_line.h"
#include "app/tests/support/command_capture.h"
#include "app/tests/support/kivo_compile_command.h"
#include "core/tests/support/text_files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

namespace {

// The environment's start loads its IDE module from the checkout named by
// KIVO_SOURCE_ROOT: the fixtures' ide/ui/ while a test runs, so that the start
// reaches the missing controller.
class FixtureIdeSources {
public:
    FixtureIdeSources()
    {
        const char* old = std::getenv("KIVO_SOURCE_ROOT");
        m_had = old != nullptr;
        if (old)
            m_old = old;
        ::setenv("KIVO_SOURCE_ROOT", KIVO_FIXTURES_DIR "/", 1);
    }
    ~FixtureIdeSources()
    {
        if (m_had)
            ::setenv("KIVO_SOURCE_ROOT", m_old.c_str(), 1);
        else
            ::unsetenv("KIVO_SOURCE_ROOT");
    }
    FixtureIdeSources(const FixtureIdeSources&) = delete;
    FixtureIdeSources& operator=(const FixtureIdeSources&) = delete;

private:
    bool m_had = false;
    std::string m_old;
};

TEST(CommandLine, VersionAndHelp)
{
    const FixtureIdeSources sources;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{"-version"}, 0, "internal\n", ""},
        {{"-version", "-help"}, 0, "internal\n", ""}, // only the first word counts
        {{"-help"}, 0, expectedUsage(true), ""},
        {{"-help", "-version"}, -1, "", expectedUsage(false)},
        {{"-psn_0_12345", "-version"}, 0, "internal\n", ""},
        {{"-nonsense"}, -1, "", expectedUsage(false)},
        {{"-Version"}, -1, "", expectedUsage(false)}, // matching is case-sensitive
        {{"-profile", "a", "-help"}, 0, expectedUsage(true), ""},
    };
    for (const Case& c : cases) {
        const CommandResult r = runKivo(c.args);
        const std::string what = c.args.empty() ? "(none)" : c.args.front();
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.err, c.err) << what;
    }
}

} // namespace

namespace {

using KivoTest::readText;

// Runs `kivo -compile` on a copy of a fixture project in a fresh folder and
// gives its output with the folder's path taken out, and its status.
// mainFile names the file given to the tool; with asFolder it is made as an
// empty folder first.
std::pair<std::string, int> compileFixture(const char* name, const char* mainFile = "App.kivo", bool asFolder = false)
{
    const std::filesystem::path source = std::filesystem::path(KIVO_FIXTURES_DIR) / name;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
        ("kivo-compile-" + std::to_string(::getpid()) + "-" + source.filename().string());
    std::filesystem::remove_all(folder);
    std::filesystem::copy(source, folder, std::filesystem::copy_options::recursive);
    if (asFolder)
        std::filesystem::create_directory(folder / mainFile);
    auto [output, status] = KivoTest::runProcess(KivoTest::kivoCompileCommand((folder / mainFile).string()));
    std::filesystem::remove_all(folder);
    const std::string prefix = folder.string() + "/";
    for (size_t at; (at = output.find(prefix)) != std::string::npos;)
        output.erase(at, prefix.size());
    return {output, status};
}

} // namespace

TEST(CommandLine, CompileCheckOfProjects)
{
    for (const char* name : {"projects/clean", "projects/broken", "projects/machines", "projects/duplicate_ids",
             "projects/empty_component", "run/hello", "run/broken"}) {
        const auto [output, status] = compileFixture(name);
        const std::string expected =
            readText(std::filesystem::path(KIVO_FIXTURES_DIR) / (std::string(name) + ".expected"));
        EXPECT_EQ(output, expected) << name;
        // A status of 1 after "Compile FAIL", 0 after "Compile OK".
        const int failed = expected.rfind("Compile FAIL", 0) == 0 ? 1 : 0;
        EXPECT_EQ(status, failed) << name;
    }
    EXPECT_EQ(runKivo({"-compile"}).status, -1);
}

TEST(CommandLine, CompileCheckSaysWhyAMainFileIsUnusable)
{
    struct Case {
        const char* mainFile;
        bool asFolder;
        const char* expected;
    };
    const Case cases[] = {
        {"Missing.kivo", false, "Compile FAIL\n    Missing.kivo:-1:-1:Main file not found\n"},
        {"Widgets.kivo", true, "Compile FAIL\n    Widgets.kivo:-1:-1:Main file is a folder\n"},
    };
    for (const Case& c : cases) {
        const auto [output, status] = compileFixture("projects/clean", c.mainFile, c.asFolder);
        EXPECT_EQ(output, c.expected) << c.mainFile;
        EXPECT_EQ(status, 1) << c.mainFile;
    }
}

// A syntax error in a file the main file uses is reported as it stands, with
// no position-less complaint about a missing element in front of it.
TEST(CommandLine, CompileCheckOfAUsedFileWithASyntaxError)
{
    const auto [output, status] = compileFixture("loader/used_syntax_error");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(output.rfind("Compile FAIL\n    Card.kivo:", 0), 0u) << output;
    EXPECT_NE(output.find("Syntax error"), std::string::npos) << output;
    EXPECT_EQ(output.find("-1:-1"), std::string::npos) << output;
    EXPECT_EQ(output.find("Element declaration expected"), std::string::npos) << output;
}
