/*
 * Runs a watchdog on a hand-set clock with a sleep that returns at once, so a test moves the time,
 * calls round() itself and never waits. Crashes, aborts and kills happen in forked children, and
 * the parent reads how they ended and which marker file they left. A further child then calls
 * start(), whose result tells what the marker said. The marker's folder must be set up before any
 * fork, since children inherit the environment.
 */
#include "app/crash_watchdog.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// In nanoseconds. A forked child changes its own copy, so the parent's clock stays where it was.
uint64_t g_now = 0;

uint64_t fakeNow()
{
    return g_now;
}

void noSleep()
{
}

constexpr uint64_t ms = 1000000;

// A data folder of its own for the marker, for this test only.
struct MarkerFolder {
    std::string folder;
    std::string previous;
    bool hadPrevious = false;
    MarkerFolder()
    {
        char name[] = "/tmp/kivo-crash-XXXXXX";
        folder = ::mkdtemp(name);
        // Copied before setenv, which may invalidate the pointer getenv returned.
        if (const char* old = ::getenv("XDG_DATA_HOME")) {
            previous = old;
            hadPrevious = true;
        }
        ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
        Kivo::CrashReporting::rememberMarkerPath();
    }
    ~MarkerFolder()
    {
        if (hadPrevious)
            ::setenv("XDG_DATA_HOME", previous.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(folder);
    }
    std::string marker() const { return folder + "/kivo/crash-marker"; }
    std::string text() const
    {
        // A missing marker reads as an empty string.
        std::ifstream in(marker());
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

// Runs a function in a child process and answers how the child ended.
template <typename F>
int inChild(F body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A body that returns must end in _exit: running on would carry the child through the rest
        // of the test, and ~MarkerFolder would delete the parent's folder.
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// The state that a new start reads, from a child (start installs handlers).
int stateOfNextStart()
{
    const int status = inChild([] { ::_exit(Kivo::CrashReporting::start()); });
    // -1 marks a start that was itself killed by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(Watchdog, StallsCountWholeMillisecondsAndEndAtTheNextTick)
{
    MarkerFolder folder;
    std::filesystem::create_directories(folder.folder + "/kivo");
    Kivo::KivoWatchdog watchdog({fakeNow, noSleep});
    const uint64_t start = 1000 * ms;
    watchdog.beatAt(start);
    // 5000.9 ms counts as 5000, which is not yet a stall; 5001 is.
    g_now = start + 5000 * ms + 900000; // 5000.9 ms
    watchdog.round();
    EXPECT_FALSE(watchdog.stalled());
    g_now = start + 5001 * ms;
    watchdog.round();
    EXPECT_TRUE(watchdog.stalled());
    EXPECT_EQ(folder.text(), "stalled\n");
    // No heartbeat yet: still stalled, and never declared twice.
    g_now += 10000 * ms;
    watchdog.round();
    EXPECT_TRUE(watchdog.stalled());
    watchdog.beat();
    watchdog.round();
    EXPECT_FALSE(watchdog.stalled());
    EXPECT_FALSE(std::filesystem::exists(folder.marker()));
    // No heartbeat at all is no stall.
    Kivo::KivoWatchdog fresh({fakeNow, noSleep});
    // The clock stands at 16001 ms here, far beyond the limit, so only the lack of a first beat
    // prevents a stall.
    fresh.round();
    EXPECT_FALSE(fresh.stalled());
}

TEST(Watchdog, ATracedProcessNeverStalls)
{
    MarkerFolder folder;
    std::filesystem::create_directories(folder.folder + "/kivo");
    const int status = inChild([] {
        // Exit codes: 2 when tracing could not be set up, 1 for a stall, 0 for none after 59999 ms
        // without a beat.
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || !Kivo::KivoWatchdog::isTraced())
            ::_exit(2);
        Kivo::KivoWatchdog watchdog({fakeNow, noSleep});
        watchdog.beatAt(1 * ms);
        g_now = 60000 * ms;
        watchdog.round();
        ::_exit(watchdog.stalled() ? 1 : 0);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(std::filesystem::exists(folder.marker()));
    EXPECT_FALSE(Kivo::KivoWatchdog::isTraced());
}

TEST(CrashMarker, ACrashAndAStallAreReadAtTheNextStart)
{
    MarkerFolder folder;
    EXPECT_EQ(stateOfNextStart(), 0);

    const int crashed = inChild([] {
        Kivo::CrashReporting::start();
        // A page that may not be touched: the store faults with SIGSEGV.
        void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(page) = 1;
    });
    ASSERT_TRUE(WIFSIGNALED(crashed));
    EXPECT_EQ(WTERMSIG(crashed), SIGSEGV);
    EXPECT_EQ(folder.text(), "crashed signal 11\n");
    EXPECT_EQ(stateOfNextStart(), 1);
    // Reading consumes the marker, so the second start answers 0.
    EXPECT_FALSE(std::filesystem::exists(folder.marker()));
    EXPECT_EQ(stateOfNextStart(), 0);

    const int aborted = inChild([] {
        Kivo::CrashReporting::start();
        ::abort();
    });
    ASSERT_TRUE(WIFSIGNALED(aborted));
    EXPECT_EQ(WTERMSIG(aborted), SIGABRT);
    EXPECT_EQ(stateOfNextStart(), 1);

    // Killed while the watchdog had declared a stall: state 2.
    const int killed = inChild([] {
        Kivo::CrashReporting::start();
        Kivo::KivoWatchdog watchdog({fakeNow, noSleep});
        watchdog.beatAt(1 * ms);
        // 6999 ms after the beat, so this round writes the marker; SIGKILL cannot be caught, which
        // leaves it as written.
        g_now = 7000 * ms;
        watchdog.round();
        ::kill(::getpid(), SIGKILL);
    });
    ASSERT_TRUE(WIFSIGNALED(killed));
    EXPECT_EQ(folder.text(), "stalled\n");
    EXPECT_EQ(stateOfNextStart(), 2);
}
