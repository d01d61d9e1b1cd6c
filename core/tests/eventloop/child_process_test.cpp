#include "core/eventloop/child_process.h"

#include "support/loop_helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

TEST(ChildProcess, ExitAndCrashAreReported)
{
    struct Case {
        void (*child)();
        KUnixFork::ExitType expected;
    };
    const Case cases[] = {
        {[] { _exit(3); }, KUnixFork::Exited}, {[] { raise(SIGKILL); }, KUnixFork::Crashed},
        {[] {}, KUnixFork::Exited}, // a child function that returns ends with 255
    };
    for (const Case& c : cases) {
        KUnixFork fork;
        int reports = 0;
        KUnixFork::ExitType type = KUnixFork::Crashed;
        fork.exited.connect([&](KUnixFork::ExitType t) {
            ++reports;
            type = t;
        });
        ASSERT_GT(fork.start(c.child), 0);
        EXPECT_GT(fork.pid(), 0);
        EXPECT_TRUE(KivoTest::runUntil([&] { return reports > 0; }));
        EXPECT_EQ(type, c.expected);
        EXPECT_EQ(reports, 1);
    }
}

TEST(ChildProcess, ExitReportedWhileInheritedDescriptorsStayOpen)
{
    // A grandchild that keeps every inherited descriptor open does not delay
    // the report of the child's own end.
    KUnixFork fork;
    bool ended = false;
    fork.exited.connect([&](KUnixFork::ExitType) { ended = true; });
    fork.start([] {
        if (::fork() == 0) {
            sleep(3);
            _exit(0);
        }
        _exit(0);
    });
    EXPECT_TRUE(KivoTest::runUntil([&] { return ended; }, 2000));
}

// An owner destroyed before its child ends gets no report (the detached part
// reaps the child and frees itself); one deleted inside its own report is safe.
static void expectOwnerMayGoBeforeOrDuringTheReport()
{
    bool reported = false;
    {
        KUnixFork early;
        early.exited.connect([&](KUnixFork::ExitType) { reported = true; });
        early.start([] {
            usleep(50000);
            _exit(0);
        });
    }
    KivoTest::runUntil([] { return false; }, 300);
    EXPECT_FALSE(reported);

    auto* owner = new KUnixFork;
    bool destroyed = false;
    owner->exited.connect([&](KUnixFork::ExitType) {
        delete owner;
        destroyed = true;
    });
    owner->start([] { _exit(0); });
    EXPECT_TRUE(KivoTest::runUntil([&] { return destroyed; }));
}

TEST(ChildProcess, OwnerMayGoBeforeOrDuringTheReport)
{
    expectOwnerMayGoBeforeOrDuringTheReport();
}

// Children watched as on a system without process descriptors: a waiting
// thread reports the end on the starting loop, and start does not block.
class ChildProcessWithoutDescriptors : public testing::Test {
protected:
    void SetUp() override { KUnixFork::setUseProcessDescriptors(false); }
    void TearDown() override { KUnixFork::setUseProcessDescriptors(true); }
};

TEST_F(ChildProcessWithoutDescriptors, ExitAndCrashAreReportedWithoutBlocking)
{
    struct Case {
        void (*child)();
        KUnixFork::ExitType expected;
    };
    const Case cases[] = {
        {[] {
             usleep(300000);
             _exit(3);
         },
            KUnixFork::Exited},
        {[] { raise(SIGKILL); }, KUnixFork::Crashed},
        {[] {}, KUnixFork::Exited},
    };
    for (const Case& c : cases) {
        KUnixFork fork;
        int reports = 0;
        KUnixFork::ExitType type = KUnixFork::Crashed;
        fork.exited.connect([&](KUnixFork::ExitType t) {
            ++reports;
            type = t;
        });
        const auto before = std::chrono::steady_clock::now();
        ASSERT_GT(fork.start(c.child), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(200));
        EXPECT_EQ(reports, 0); // reported on the loop, not inside start
        EXPECT_TRUE(KivoTest::runUntil([&] { return reports > 0; }));
        EXPECT_EQ(type, c.expected);
        KivoTest::runUntil([] { return false; }, 50);
        EXPECT_EQ(reports, 1);
    }
}

TEST_F(ChildProcessWithoutDescriptors, OwnerMayGoBeforeOrDuringTheReport)
{
    expectOwnerMayGoBeforeOrDuringTheReport();

    // Started again while the first child runs: only the second one reports.
    KUnixFork twice;
    int reports = 0;
    twice.exited.connect([&](KUnixFork::ExitType) { ++reports; });
    const int first = twice.start([] {
        usleep(100000);
        _exit(0);
    });
    const int second = twice.start([] { _exit(0); });
    EXPECT_NE(first, second);
    EXPECT_EQ(twice.pid(), second);
    EXPECT_TRUE(KivoTest::runUntil([&] { return reports > 0; }));
    KivoTest::runUntil([] { return false; }, 300);
    EXPECT_EQ(reports, 1);
}

TEST(ChildProcess, RunProcessPassesLargeInputThroughAFilter)
{
    std::string big(1 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + i / 251);
    const KString input(big.data(), int(big.size()));
    KString output;
    EXPECT_EQ(runProcess("/bin/cat", {}, input, &output), 0);
    EXPECT_TRUE(output == input);

    EXPECT_EQ(runProcess("/bin/sh", {"-c", "echo \"$0 $1\"; exit 7", "a b", "$(x)"}, &output), 7);
    EXPECT_EQ(output.toStdString(), "a b $(x)\n"); // arguments reach the program as they are
    EXPECT_EQ(runProcess("/no/such/program", {}, &output), -1);
    // A reader that stops early ends the input without killing this process.
    EXPECT_EQ(runProcess("/bin/sh", {"-c", "exit 0"}, input, &output), 0);
}

TEST(ChildProcess, RunProcessDescriptorsDoNotLeak)
{
    int probe[2];
    ASSERT_EQ(pipe2(probe, O_CLOEXEC), 0);
    KString output;
    // The child sees only its standard descriptors of ours: the probe is close-on-exec.
    const std::string check = "test -e /proc/self/fd/" + std::to_string(probe[0]) + " && echo open || echo closed";
    runProcess("/bin/sh", {"-c", KString(check.c_str())}, &output);
    EXPECT_EQ(output.toStdString(), "closed\n");
    ::close(probe[0]);
    ::close(probe[1]);
}

TEST(ChildProcess, InterruptProcess)
{
    ProcessTask task;
    std::atomic<int> status{-100};
    std::thread runner([&] { status = runProcess("/bin/sleep", {"10"}, nullptr, &task); });
    ASSERT_TRUE(KivoTest::waitUntil([&] { return task.processDescriptor >= 0; }));
    interruptProcess(&task);
    runner.join();
    EXPECT_EQ(status.load(), SIGINT);
    interruptProcess(&task); // nothing runs: nothing happens
}

// A process that holds SIGTERM and SIGINT (the environment does, for its
// orderly quit) starts children that hold neither: an executed program and a
// forked child both see an empty mask, and an interrupt ends the program.
TEST(ChildProcess, ChildrenHoldNoSignalsOfTheirStarter)
{
    std::thread starter([] {
        sigset_t quit;
        sigemptyset(&quit);
        sigaddset(&quit, SIGTERM);
        sigaddset(&quit, SIGINT);
        pthread_sigmask(SIG_BLOCK, &quit, nullptr);
        KString output;
        EXPECT_EQ(runProcess("/bin/sh", {"-c", "grep SigBlk /proc/self/status"}, &output), 0);
        EXPECT_EQ(output.toStdString(), "SigBlk:\t0000000000000000\n");

        ProcessTask task;
        std::atomic<int> status{-100};
        std::thread runner([&] { status = runProcess("/bin/sleep", {"30"}, nullptr, &task); });
        ASSERT_TRUE(KivoTest::waitUntil([&] { return task.processDescriptor >= 0; }));
        interruptProcess(&task);
        runner.join();
        EXPECT_EQ(status.load(), SIGINT);
    });
    starter.join();

    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGTERM);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &quit, &before);
    KUnixFork fork;
    KUnixFork::ExitType type = KUnixFork::Crashed;
    int reports = 0;
    fork.exited.connect([&](KUnixFork::ExitType t) {
        ++reports;
        type = t;
    });
    ASSERT_GT(fork.start([] {
        sigset_t held;
        pthread_sigmask(SIG_BLOCK, nullptr, &held);
        if (!sigismember(&held, SIGTERM))
            raise(SIGTERM);
        _exit(0);
    }),
        0);
    EXPECT_TRUE(KivoTest::runUntil([&] { return reports > 0; }));
    EXPECT_EQ(type, KUnixFork::Crashed); // ended by its own SIGTERM: it held none
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}
