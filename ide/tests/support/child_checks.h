#pragma once

// Checks for cases that run in a child process (the type registries are
// process-wide, so each case that compiles a module runs in its own child):
// `check` and `same` count failures and print what failed; `inChild` runs
// the body in a child that exits with 1 after any failure.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace IdeTest {

inline int g_childFailures = 0;

inline void check(bool ok, const std::string& what)
{
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what.c_str());
        ++g_childFailures;
    }
}

template <class A, class B>
void same(const A& got, const B& want, const std::string& what)
{
    check(got == want, what);
}

// setUp runs in the child before the body (per-child settings folders).
inline void inChild(const std::function<void()>& body, const std::function<void()>& setUp = {})
{
    EXPECT_EXIT(
        {
            if (setUp)
                setUp();
            body();
            std::fflush(stderr);
            std::_Exit(g_childFailures ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace IdeTest
