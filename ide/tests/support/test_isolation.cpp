// What keeps the environment's tests independent of the order they run in,
// when many run in one process (the thread sanitizer's run, a whole-binary
// run, --gtest_shuffle):
//
// - Cases that run in a child process start it afresh (gtest's "threadsafe"
//   death-test style: the binary is started again and runs only that case)
//   instead of forking. A forked child inherits the process-wide objects
//   earlier tests made, but none of their threads: the shared IDE drive's
//   watcher thread, once started, is gone in the child while the drive
//   believes it runs, so watches the child asks for are never taken, and the
//   thread sanitizer refuses any new thread after such a fork.
// - Environment variables a test or a test suite sets (the source root,
//   XDG folders, DISPLAY) are put back when it ends, so that later tests and
//   the processes they start see the environment the run began with.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Variables = std::map<std::string, std::string>;

Variables currentVariables()
{
    Variables out;
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        if (equals)
            out.emplace(std::string(*entry, size_t(equals - *entry)), std::string(equals + 1));
    }
    return out;
}

void restoreVariables(const Variables& saved)
{
    const Variables now = currentVariables();
    for (const auto& [name, value] : now) {
        if (!saved.count(name))
            ::unsetenv(name.c_str());
    }
    for (const auto& [name, value] : saved) {
        const auto it = now.find(name);
        if (it == now.end() || it->second != value)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
}

class VariableRestorer : public testing::EmptyTestEventListener {
    void OnTestSuiteStart(const testing::TestSuite&) override { m_suite = currentVariables(); }
    void OnTestStart(const testing::TestInfo&) override { m_test = currentVariables(); }
    void OnTestEnd(const testing::TestInfo&) override { restoreVariables(m_test); }
    void OnTestSuiteEnd(const testing::TestSuite&) override { restoreVariables(m_suite); }

    Variables m_suite;
    Variables m_test;
};

class Isolation : public testing::Environment {
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // Repeated runs may set the environment up again: one restorer.
        static bool appended = false;
        if (!appended)
            testing::UnitTest::GetInstance()->listeners().Append(new VariableRestorer);
        appended = true;
    }
};

[[maybe_unused]] testing::Environment* const g_isolation = testing::AddGlobalTestEnvironment(new Isolation);

} // namespace
