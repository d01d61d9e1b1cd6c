#include "app/tests/support/project_runner.h"
#include "compiler/tests/support/small_stack.h"
#include "core/eventloop/event_loop.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

// The same run in process: the status and what the program logged on
// standard output.
std::pair<int, std::string> runInProcess(const std::string& fixture)
{
    std::FILE* err = std::tmpfile();
    KivoTest::RunOptions options;
    options.mainFile = KString::fromUtf8((std::filesystem::path(KIVO_FIXTURES_DIR) / fixture / "App.kivo").string());
    testing::internal::CaptureStdout();
    const int status = KivoTest::runProject(options, err);
    std::string out = testing::internal::GetCapturedStdout();
    std::fclose(err);
    return {status, std::move(out)};
}

} // namespace

// An else-if ladder is a list to the parser and a loop to the later stages:
// 10,000 arms parse, compile and run on a small stack, and the arm taken is
// the first whose condition holds (or the final else).
TEST(ProjectRun, TenThousandElseIfArmsParseCompileAndRun)
{
    constexpr int Arms = 10000;
    std::string source =
        "Object as app {\n    function pick(Int n) -> Int {\n        if n == 0 {\n            return 0\n";
    for (int i = 1; i < Arms; ++i)
        source +=
            "        } else if n == " + std::to_string(i) + " {\n            return " + std::to_string(i * 10) + "\n";
    source += "        } else {\n            return -1\n        }\n    }\n}\n\n";
    source +=
        "on start {\n    System.log(app.pick(0), app.pick(1), app.pick(9876), app.pick(9999), app.pick(10000))\n}\n";

    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kivo-ladder-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "App.kivo", std::ios::binary) << source;

    int status = -1;
    std::string out;
    std::string errors;
    // The process's main loop belongs to the thread that makes it: made on
    // the small stack's thread, it would die with it, and later tests of this
    // process would wait for timers that never fire.
    EventLoop::initMainLoop();
    KivoTest::onSmallStack([&] {
        std::FILE* err = std::tmpfile();
        KivoTest::RunOptions options;
        options.mainFile = KString::fromUtf8((dir / "App.kivo").string());
        options.timeLimitMs = 20000;
        testing::internal::CaptureStdout();
        status = KivoTest::runProject(options, err);
        out = testing::internal::GetCapturedStdout();
        std::rewind(err);
        for (int c; (c = std::fgetc(err)) != EOF;)
            errors += char(c);
        std::fclose(err);
    });
    std::filesystem::remove_all(dir);
    EXPECT_EQ(status, 0) << errors;
    EXPECT_EQ(out, "0 10 98760 99990 -1\n") << errors;
}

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

// The hello project: a binding re-evaluated after a write, component
// functions with a loop, a start handler logging through the program's log.
TEST(ProjectRun, HelloLogsItsLinesAndEndsCleanly)
{
    const ProcessRun run = runFixture("run/hello");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Hello, Kivo 7\n16\nsum 5050\n");
    EXPECT_EQ(run.err, "");

    // The same in process, the log captured where console output goes.
    std::FILE* err = std::tmpfile();
    KivoTest::RunOptions options;
    options.mainFile = KString::fromUtf8((std::filesystem::path(KIVO_FIXTURES_DIR) / "run/hello/App.kivo").string());
    testing::internal::CaptureStdout();
    EXPECT_EQ(KivoTest::runProject(options, err), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Hello, Kivo 7\n16\nsum 5050\n");
    std::fclose(err);
}

// Listing the code adds one header per code block on standard error and
// leaves standard output alone; two compiles give the same module bytes.
TEST(ProjectRun, CodeListingAndRepeatableModules)
{
    ::setenv("KIVO_SHOW_ASM", "1", 1);
    const ProcessRun listed = runFixture("run/hello");
    ::unsetenv("KIVO_SHOW_ASM");
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, "Hello, Kivo 7\n16\nsum 5050\n");
    size_t headers = 0;
    for (size_t at = listed.err.find("Assembly for "); at != std::string::npos;
         at = listed.err.find("Assembly for ", at + 1)) {
        ++headers;
        EXPECT_NE(listed.err.find("/App.kivo:", at), std::string::npos);
    }
    // greet, sum, the binding of b and the start handler; the literal 2 is stored.
    EXPECT_EQ(headers, 4u) << listed.err;

    const std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("kivo-module-" + std::to_string(::getpid()));
    const std::string first = base.string() + ".1", second = base.string() + ".2";
    EXPECT_EQ(runFixture("run/hello", "-module-out '" + first + "'").status, 0);
    EXPECT_EQ(runFixture("run/hello", "-module-out '" + second + "'").status, 0);
    const std::string a = readText(first), b = readText(second);
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << "module bytes differ between two compiles";
    std::filesystem::remove(first);
    std::filesystem::remove(second);
}

// Two bindings reading each other stop with the recursion message and the run
// still ends cleanly; a start handler that never returns is stopped at the
// time limit with status 1.
TEST(ProjectRun, RecursionAndTheTimeLimit)
{
    const ProcessRun recursion = runFixture("run/recursion");
    EXPECT_EQ(recursion.status, 0) << recursion.err;
    EXPECT_NE(recursion.out.find("The expression evaluation was halted due to recursion"), std::string::npos)
        << recursion.out;

    const ProcessRun forever = runFixture("run/forever", "-time-limit 300");
    EXPECT_EQ(forever.status, 1);
    EXPECT_NE(forever.err.find("the run did not end within 300 ms"), std::string::npos) << forever.err;
}

// A missing main file and unknown options are refused.
TEST(ProjectRun, BadInvocations)
{
    EXPECT_EQ(runFixture("projects/none").status, 1);
    EXPECT_EQ(runFixture("projects/clean", "-unknown").status, 2);
}

// Compiled item trees: each child is linked to its container (a grandchild
// too, and the children a component type brings with it), and the links
// survive a move at run time; a child anchored 10 inside its parent's edges
// follows the parent's width.
TEST(ProjectRun, CompiledItemTrees)
{
    const struct {
        const char* fixture;
        const char* out;
    } cases[] = {
        {"run/tree", "true true true\n2 true true\n1 2 true true\n"},
        {"compile_project/anchors", "10 180\n10 280\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const ProcessRun run = runFixture(c.fixture);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");

        const auto [status, out] = runInProcess(c.fixture);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(out, c.out);
    }
}

// Elements built with `new` at run time: a component of another file and an
// element declared with a parameter, each read back.
TEST(ProjectRun, NewBuildsComponentsAndElements)
{
    const ProcessRun run = runFixture("run/construct");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "made 84\n");
    EXPECT_EQ(run.err, "");
}

// A VM error abandons the start handler where it stands (nothing after the
// failing call runs) and ends the run with status 1 and the script
// backtrace on standard error.
TEST(ProjectRun, AVmErrorEndsWithStatusOneAndTheBacktrace)
{
    const ProcessRun run = runFixture("run/deep");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("before\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Kivo VM: script calls nested too deeply"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("after"), std::string::npos) << run.out;
    // The innermost frames stand in the function, the outermost in the handler.
    EXPECT_EQ(run.err.rfind("Kivo Backtrace:\n    1 ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("/run/deep/App.kivo:8:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\n    ..."), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("/run/deep/App.kivo:11:16)\n"), std::string::npos) << run.err;

    EXPECT_EQ(runInProcess("run/deep").first, 1);
}

// The runner's exit statuses: module bytes that are no module are refused
// (status 1, nothing runs); a program that reports on the error channel
// fails (status 1) although it runs to its end.
TEST(ProjectRun, RefusedModulesAndErrorChannelReportsFail)
{
    std::FILE* err = std::tmpfile();
    KivoTest::RunOptions options;
    testing::internal::CaptureStdout();
    EXPECT_EQ(KivoTest::runModule(KString::fromLiteral("not a module at all"), nullptr, options, err), 1);
    // The VM's refusal is the program's log; nothing of the program runs.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "Kivo VM: refused compiled data: module image shorter than its header\n");
    std::fclose(err);

    const ProcessRun reported = runFixture("run/error_channel");
    EXPECT_EQ(reported.status, 1);
    EXPECT_EQ(reported.out, "running\nstill running\n");
    EXPECT_NE(reported.err.find("System.$crash(): ignored outside the simulator agent"), std::string::npos)
        << reported.err;
}
