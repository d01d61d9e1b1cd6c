#include "app/tests/support/project_runner.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

struct ProcessRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the test runner program on a fixture project, standard output and
// standard error apart.
ProcessRun runFixture(const std::string& fixture, const std::string& extra = {})
{
    const std::filesystem::path main = std::filesystem::path(KIVO_FIXTURES_DIR) / fixture / "App.kivo";
    const std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("kivo-run-" + std::to_string(::getpid()));
    const std::string outFile = base.string() + ".out", errFile = base.string() + ".err";
    const std::string command =
        std::string(KIVO_TEST_RUNNER) + " " + extra + " '" + main.string() + "' >'" + outFile + "' 2>'" + errFile + "'";
    ProcessRun run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = readText(outFile);
    run.err = readText(errFile);
    std::filesystem::remove(outFile);
    std::filesystem::remove(errFile);
    return run;
}

} // namespace

// A project that does not compile ends with status 1 and its errors on
// standard error; nothing runs, so nothing is logged.
TEST(ProjectRun, ACompileFailureEndsWithStatusOne)
{
    const ProcessRun run = runFixture("projects/broken");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Compile FAIL\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Card.kivo:2:11:Syntax error; expression expected"), std::string::npos) << run.err;

    // The same in process.
    std::FILE* err = std::tmpfile();
    KivoTest::RunOptions options;
    options.mainFile =
        KString::fromUtf8((std::filesystem::path(KIVO_FIXTURES_DIR) / "projects/broken/App.kivo").string());
    EXPECT_EQ(KivoTest::runProject(options, err), 1);
    std::fclose(err);
}

// A missing main file and unknown options are refused.
TEST(ProjectRun, BadInvocations)
{
    EXPECT_EQ(runFixture("projects/none").status, 1);
    EXPECT_EQ(runFixture("projects/clean", "-unknown").status, 2);
}
