/*
 * Exercises the calling thread's run loop: each test attaches sources, timers, observers or
 * descriptor watches as it needs them and drives them with runFor(). Callbacks mostly end the run
 * through stop(), so Stopped means the expected event came, and the 5 s limit only keeps a failure
 * from hanging. Tests on one thread share one loop, so whatever would stay attached is removed
 * before a test returns; the callbacks capture locals by reference and must not run after that.
 * Fired one-shot timers leave the loop by themselves.
 */
#include "core/eventloop/platform/runloop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace Platform;

namespace {

// One millisecond in the loop's unit: runLoopNow(), timer dates, intervals and runFor() limits are
// all in nanoseconds.
constexpr int64_t kMs = 1000000;

TEST(RunLoopTest, SourceSignalledFromAnotherThreadRunsOnTheLoopThread)
{
    auto loop = RunLoop::current();
    std::thread::id ranOn;
    int performs = 0;
    auto source = std::make_shared<RunLoopSource>([&] {
        ranOn = std::this_thread::get_id();
        if (++performs == 1)
            loop->stop();
    });
    loop->addSource(source);
    std::thread other([&] {
        // signal() marks the source, and wakeUp() ends a wait the loop may already be in. If both
        // come before the run starts, the mark is still found.
        source->signal();
        loop->wakeUp();
    });
    EXPECT_EQ(loop->runFor(5000 * kMs), RunLoop::RunResult::Stopped);
    other.join();
    EXPECT_EQ(performs, 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    loop->removeSource(source);
    // Signalling a removed source must not reach the loop, so the run below times out and the
    // count stays at 1.
    source->signal();
    EXPECT_EQ(loop->runFor(0), RunLoop::RunResult::TimedOut);
    EXPECT_EQ(performs, 1);
}

TEST(RunLoopTest, RunForTimesOutAndStopBeforeRunEndsTheNextRun)
{
    auto loop = RunLoop::current();
    int64_t start = runLoopNow();
    EXPECT_EQ(loop->runFor(20 * kMs), RunLoop::RunResult::TimedOut);
    // Only a lower bound is checked, since the scheduler may return control late.
    EXPECT_GE(runLoopNow() - start, 20 * kMs);
    // A stop with no run in progress is remembered and ends the next run at once instead of being
    // lost.
    loop->stop();
    EXPECT_EQ(loop->runFor(5000 * kMs), RunLoop::RunResult::Stopped);
}

TEST(RunLoopTest, TimersFireInOrderOnceOrRepeatedlyUntilRemoved)
{
    auto loop = RunLoop::current();
    std::vector<std::string> log;
    int64_t now = runLoopNow();
    auto late = std::make_shared<RunLoopTimer>(now + 5 * kMs, 0, [&] { log.push_back("late"); });
    auto early = std::make_shared<RunLoopTimer>(now + 2 * kMs, 0, [&] { log.push_back("early"); });
    std::shared_ptr<RunLoopTimer> repeating;
    int ticks = 0;
    // Due at 1, 4, 7 and 10 ms after now, so the fourth tick comes after early (2 ms) and late (5
    // ms) have fired. The lambda captures the pointer by reference, which lets it remove its own
    // timer and avoids a reference cycle.
    repeating = std::make_shared<RunLoopTimer>(now + 1 * kMs, 3 * kMs, [&] {
        if (++ticks == 4) {
            loop->removeTimer(repeating);
            loop->stop();
        }
    });
    // Has the earliest date, so it would head the log if removal before the run did not work.
    auto removed = std::make_shared<RunLoopTimer>(now + 1 * kMs, 0, [&] { log.push_back("removed"); });
    loop->addTimer(late);
    loop->addTimer(early);
    loop->addTimer(repeating);
    loop->addTimer(removed);
    loop->removeTimer(removed);
    EXPECT_EQ(loop->runFor(5000 * kMs), RunLoop::RunResult::Stopped);
    EXPECT_EQ(ticks, 4);
    EXPECT_EQ(log, (std::vector<std::string>{"early", "late"}));
    EXPECT_FALSE(late->isValid());
    // Long enough for three more 3 ms intervals, so a timer still scheduled after its removal
    // would raise ticks.
    loop->runFor(10 * kMs);
    EXPECT_EQ(ticks, 4);
}

TEST(RunLoopTest, TimerAddedFromAnotherThreadWakesTheLoop)
{
    auto loop = RunLoop::current();
    std::atomic<bool> fired{false};
    std::thread other([&] {
        // Already due when added. The loop may be asleep with a 5 s limit by then, so adding the
        // timer has to wake it; no wakeUp() is called here.
        loop->addTimer(std::make_shared<RunLoopTimer>(runLoopNow(), 0, [&] {
            fired = true;
            loop->stop();
        }));
    });
    EXPECT_EQ(loop->runFor(5000 * kMs), RunLoop::RunResult::Stopped);
    other.join();
    EXPECT_TRUE(fired);
}

TEST(RunLoopTest, ObserversSeeEntryWaitsAndExit)
{
    auto loop = RunLoop::current();
    std::vector<unsigned> seen;
    int onceCalls = 0;
    // Signalled just before the loop waits: the wait ends at once, and the
    // perform stops the run.
    auto stopper = std::make_shared<RunLoopSource>([&] { loop->stop(); });
    auto all =
        std::make_shared<RunLoopObserver>(RunLoopObserver::AllActivities, true, [&](RunLoopObserver::Activity a) {
            seen.push_back(a);
            // Without this signal the first run would sleep until its limit, as nothing else is
            // due.
            if (a == RunLoopObserver::BeforeWaiting) {
                stopper->signal();
                loop->wakeUp();
            }
        });
    auto once = std::make_shared<RunLoopObserver>(
        RunLoopObserver::Entry, false, [&](RunLoopObserver::Activity) { ++onceCalls; });
    loop->addSource(stopper);
    loop->addObserver(all);
    loop->addObserver(once);
    EXPECT_EQ(loop->runFor(5000 * kMs), RunLoop::RunResult::Stopped);
    loop->runFor(0);
    loop->removeObserver(all);
    loop->removeSource(stopper);
    loop->runFor(0);
    // Three runs have started by now, but a non-repeating observer is called for the first entry
    // alone.
    EXPECT_EQ(onceCalls, 1);
    // The second run: entry and exit without waiting.
    EXPECT_EQ(seen,
        (std::vector<unsigned>{RunLoopObserver::Entry, RunLoopObserver::BeforeWaiting, RunLoopObserver::AfterWaiting,
            RunLoopObserver::Exit, RunLoopObserver::Entry, RunLoopObserver::Exit}));
}

TEST(RunLoopTest, NestedRunFiresSourcesTimersObserversAndWatches)
{
    auto loop = RunLoop::current();
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC), 0);

    std::vector<std::string> log;
    int outerPerforms = 0;
    std::shared_ptr<RunLoopSource> inner = std::make_shared<RunLoopSource>([&] { log.push_back("source"); });
    auto observer = std::make_shared<RunLoopObserver>(RunLoopObserver::Entry, true,
        [&](RunLoopObserver::Activity) { log.push_back("entry@" + std::to_string(loop->depth())); });
    auto watch = std::make_shared<RunLoopFdWatch>(pipeFds[0], RunLoopFdWatch::Readable, [&](int fd, unsigned events) {
        char c;
        // Drains the pipe so that the watch does not report the same byte again. The write end is
        // still open, so this loop ends only because the pipe is non-blocking.
        while (read(fd, &c, 1) == 1) { }
        log.push_back("fd" + std::to_string(events));
    });
    auto outer = std::make_shared<RunLoopSource>([&] {
        ++outerPerforms;
        inner->signal();
        loop->addTimer(std::make_shared<RunLoopTimer>(runLoopNow() + 1 * kMs, 0, [&] { log.push_back("timer"); }));
        // A failed ASSERT returns from this lambda only; the outer run would then go on to its
        // time limit.
        ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
        auto has = [&](const std::string& s) { return std::find(log.begin(), log.end(), s) != log.end(); };
        int64_t deadline = runLoopNow() + 5000 * kMs;
        // Each pass is a separate nested run of at most 2 ms, repeated until the source, the timer
        // and the watch have all logged. This happens inside the perform of outer, so it shows
        // that the loop serves its other clients while one callback is still running.
        while (!(has("source") && has("timer") && has("fd1")) && runLoopNow() < deadline)
            loop->runFor(2 * kMs);
        log.push_back("nested-done");
        loop->stop();
    });
    loop->addSource(inner);
    loop->addSource(outer);
    loop->addFdWatch(watch);
    loop->addObserver(observer);
    outer->signal();
    EXPECT_EQ(loop->runFor(5000 * kMs), RunLoop::RunResult::Stopped);
    loop->removeObserver(observer);
    loop->removeSource(inner);
    loop->removeSource(outer);
    loop->removeFdWatch(watch);

    EXPECT_EQ(outerPerforms, 1);
    ASSERT_FALSE(log.empty());
    // The observer logs the depth at entry: 1 for the run started by the test, 2 for those started
    // inside outer.
    EXPECT_EQ(log.front(), "entry@1");
    auto has = [&](const std::string& s) { return std::find(log.begin(), log.end(), s) != log.end(); };
    EXPECT_TRUE(has("entry@2"));
    EXPECT_TRUE(has("source"));
    EXPECT_TRUE(has("timer"));
    EXPECT_TRUE(has("fd1"));
    EXPECT_EQ(log.back(), "nested-done");
    close(pipeFds[0]);
    close(pipeFds[1]);
}

TEST(RunLoopTest, RunningTimerDoesNotFireInsideItsOwnNestedRun)
{
    auto loop = RunLoop::current();
    int ticks = 0, otherTicks = 0;
    int ticksAfterNested = -1;
    std::shared_ptr<RunLoopTimer> repeating;
    auto other = std::make_shared<RunLoopTimer>(runLoopNow() + 1 * kMs, 1 * kMs, [&] { ++otherTicks; });
    // Due at once and then every 1 ms, so it falls due again during its own nested run. That run
    // lasts until other has ticked twice, yet ticks must still be 1 afterwards, because a timer
    // whose callback is running is held back.
    repeating = std::make_shared<RunLoopTimer>(runLoopNow(), 1 * kMs, [&] {
        if (++ticks == 1) {
            int64_t deadline = runLoopNow() + 5000 * kMs;
            while (otherTicks < 2 && runLoopNow() < deadline)
                loop->runFor(2 * kMs);
            ticksAfterNested = ticks;
            loop->stop();
        }
    });
    loop->addTimer(repeating);
    loop->addTimer(other);
    EXPECT_EQ(loop->runFor(5000 * kMs), RunLoop::RunResult::Stopped);
    loop->removeTimer(repeating);
    loop->removeTimer(other);
    EXPECT_EQ(ticksAfterNested, 1);
    EXPECT_GE(otherTicks, 2);
}

TEST(RunLoopTest, FdWatchIsLevelTriggeredAndReportsHangUp)
{
    auto loop = RunLoop::current();
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC), 0);
    ASSERT_EQ(write(pipeFds[1], "ab", 2), 2);
    std::string got;
    int calls = 0;
    bool sawEnd = false;
    auto watch = std::make_shared<RunLoopFdWatch>(pipeFds[0], RunLoopFdWatch::Readable, [&](int fd, unsigned events) {
        // The hang-up arrives as plain Readable too, and the callback learns of it from read()
        // returning 0.
        EXPECT_EQ(events, unsigned(RunLoopFdWatch::Readable));
        ++calls;
        // One byte per call: the rest keeps the descriptor ready.
        char c;
        ssize_t n = read(fd, &c, 1);
        if (n == 1)
            got += c;
        if (n == 0) {
            sawEnd = true;
            loop->stop();
        }
        // Call 1 reads a, call 2 reads b and closes the write end, call 3 sees the end of the
        // pipe. The count keeps the descriptor from being closed a second time.
        if (got == "ab" && calls == 2)
            close(pipeFds[1]);
    });
    loop->addFdWatch(watch);
    EXPECT_EQ(loop->runFor(5000 * kMs), RunLoop::RunResult::Stopped);
    loop->removeFdWatch(watch);
    EXPECT_EQ(got, "ab");
    EXPECT_TRUE(sawEnd);
    close(pipeFds[0]);
}

TEST(RunLoopTest, WritableWatchAndClosedDescriptorIsDropped)
{
    auto loop = RunLoop::current();
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC), 0);
    int writable = 0;
    auto watch = std::make_shared<RunLoopFdWatch>(pipeFds[1], RunLoopFdWatch::Writable, [&](int, unsigned events) {
        EXPECT_EQ(events, unsigned(RunLoopFdWatch::Writable));
        // The pipe stays empty, so it is writable on every turn and the callback repeats until the
        // third call stops the run.
        if (++writable == 3)
            loop->stop();
    });
    loop->addFdWatch(watch);
    EXPECT_EQ(loop->runFor(5000 * kMs), RunLoop::RunResult::Stopped);
    EXPECT_EQ(writable, 3);

    // Closed while watched: dropped instead of spinning on an invalid entry.
    close(pipeFds[1]);
    close(pipeFds[0]);
    EXPECT_EQ(loop->runFor(5 * kMs), RunLoop::RunResult::TimedOut);
    EXPECT_FALSE(watch->isValid());
    EXPECT_EQ(writable, 3);
    // Removing a watch the loop has already dropped is accepted.
    loop->removeFdWatch(watch);
}

TEST(RunLoopTest, StopFromAnotherThreadAndWakeUpCount)
{
    auto loop = RunLoop::current();
    uint64_t before = loop->wakeUpCount();
    std::thread other([&] { loop->stop(); });
    EXPECT_EQ(loop->runFor(5000 * kMs), RunLoop::RunResult::Stopped);
    other.join();
    // A stop from another thread counts as exactly one wake-up, whether it lands before or during
    // the run.
    EXPECT_EQ(loop->wakeUpCount(), before + 1);
}

TEST(RunLoopTest, EachThreadHasItsOwnLoop)
{
    auto mine = RunLoop::current();
    std::shared_ptr<RunLoop> theirs;
    std::thread other([&] {
        // The shared pointer keeps this loop alive after its thread has ended, so it can be
        // compared and queried below.
        theirs = RunLoop::current();
        EXPECT_TRUE(theirs->isCurrent());
    });
    other.join();
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(mine, RunLoop::current());
    EXPECT_TRUE(mine->isCurrent());
    EXPECT_FALSE(theirs->isCurrent());
    // Another thread's loop is not run from here.
    EXPECT_EQ(theirs->runFor(5000 * kMs), RunLoop::RunResult::Stopped);
}

} // namespace

// Pending work is a scheduled timer or a signalled source; a fired one-shot
// timer and a performed source leave the loop idle again.
TEST(RunLoopTest, PendingWorkIsATimerOrASignalledSource)
{
    auto loop = RunLoop::current();
    // Holds only if earlier tests on this thread left no timer or signalled source behind.
    EXPECT_FALSE(loop->hasPendingWork());
    int fired = 0;
    auto timer = std::make_shared<RunLoopTimer>(runLoopNow() + kMs, 0, [&] { ++fired; });
    loop->addTimer(timer);
    EXPECT_TRUE(loop->hasPendingWork());
    while (fired == 0)
        loop->runFor(5 * kMs);
    EXPECT_FALSE(loop->hasPendingWork());

    int performs = 0;
    auto source = std::make_shared<RunLoopSource>([&] { ++performs; });
    loop->addSource(source);
    // Being attached is not pending work; only the signal below makes it so.
    EXPECT_FALSE(loop->hasPendingWork());
    source->signal();
    EXPECT_TRUE(loop->hasPendingWork());
    loop->runFor(0);
    EXPECT_EQ(performs, 1);
    EXPECT_FALSE(loop->hasPendingWork());
    // A removed source no longer counts.
    source->signal();
    loop->removeSource(source);
    EXPECT_FALSE(loop->hasPendingWork());
}
