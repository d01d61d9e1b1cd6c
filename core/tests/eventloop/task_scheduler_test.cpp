/*
 * Checks in which order and on which thread Task work runs, and what becomes of work that is
 * dropped. spawnTask hands a closure to a scheduler, and then queues a continuation on a scheduler
 * of its own once the first result exists. Main loop work needs the test to turn the loop with
 * runUntil, while background results can be waited for with get or wait.
 */
#include "core/eventloop/task_scheduler.h"

#include "core/eventloop/event_loop.h"
#include "support/loop_helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using KivoTest::runUntil;

namespace {

class TaskSchedulerTest : public ::testing::Test {
protected:
    void SetUp() override { EventLoop::initMainLoop(); }
};

TEST_F(TaskSchedulerTest, BackgroundThenMainLoopContinuationRunsAfterQueuedClosures)
{
    std::vector<std::string> log; // main thread only
    // Atomic because a background thread writes it; it starts as true so that a task that never
    // stored a value fails the check.
    std::atomic<bool> backgroundOnMain{true};
    std::thread::id mainThread = std::this_thread::get_id();
    std::thread::id continuationThread;

    Task<int> parsed = spawnTask(dispatchQueueScheduler(), [&] {
        backgroundOnMain = EventLoop::isMainThread();
        // Queued on the main loop before this task finishes.
        EventLoop::mainLoop()->post([&] { log.push_back("queued-before"); });
        // The closure is posted before this value exists, so the continuation can only be queued
        // behind it. The 21 becomes "42" there.
        return 21;
    });
    Task<std::string> shown = parsed.then(mainLoopScheduler(), [&](const int& value) {
        continuationThread = std::this_thread::get_id();
        log.push_back("continuation");
        return std::to_string(value * 2);
    });
    ASSERT_TRUE(runUntil([&] { return shown.isReady(); }));
    EXPECT_FALSE(backgroundOnMain.load());
    EXPECT_EQ(continuationThread, mainThread);
    EXPECT_EQ(log, (std::vector<std::string>{"queued-before", "continuation"}));
    EXPECT_EQ(shown.get(), "42");
    EXPECT_EQ(parsed.get(), 21);
}

TEST_F(TaskSchedulerTest, MainLoopTaskScheduledFromTheMainThreadRunsLater)
{
    std::vector<std::string> log;
    EventLoop::mainLoop()->post([&] { log.push_back("closure"); });
    Task<void> task = spawnTask(mainLoopScheduler(), [&] { log.push_back("task"); });
    // Scheduling from the main thread must still queue the work: nothing has run until the loop
    // turns.
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(task.isReady());
    bool chained = false;
    Task<void> next = task.then(mainLoopScheduler(), [&] { chained = true; });
    ASSERT_TRUE(runUntil([&] { return next.isReady(); }));
    EXPECT_EQ(log, (std::vector<std::string>{"closure", "task"}));
    EXPECT_TRUE(chained);
}

TEST_F(TaskSchedulerTest, ManyBackgroundTasksAllRun)
{
    std::vector<Task<int>> tasks;
    // Captured by value, since i moves on while the tasks run. The squares of 0 to 199 add up to
    // 2646700.
    for (int i = 0; i < 200; ++i)
        tasks.push_back(spawnTask(dispatchQueueScheduler(), [i] { return i * i; }));
    long sum = 0;
    // get is called without a wait before it, so it has to block until each result is there.
    for (auto& task : tasks)
        sum += task.get();
    long expected = 0;
    for (int i = 0; i < 200; ++i)
        expected += i * i;
    EXPECT_EQ(sum, expected);
}

TEST_F(TaskSchedulerTest, WorkDestroyedWithoutRunningAbandonsTheTask)
{
    // A loop whose queue is dropped stands in for a cleared main loop.
    struct DroppingScheduler : TaskScheduler {
        // Keeps the handle without running it, so the test decides when the work is destroyed.
        void schedule(TaskRunHandle handle) override { kept = std::move(handle); }
        TaskRunHandle kept;
    } dropping;
    Task<int> task = spawnTask(dropping, [] { return 1; });
    bool continued = false;
    Task<void> next = task.then(dispatchQueueScheduler(), [&](const int&) { continued = true; });
    EXPECT_FALSE(task.isReady());
    // Assigning an empty handle destroys the kept one, and the work with it. The task is then
    // abandoned: wait gives false, get gives a default 0, and next is abandoned too without its
    // closure being called.
    dropping.kept = TaskRunHandle();
    EXPECT_FALSE(task.wait());
    EXPECT_EQ(task.get(), 0);
    EXPECT_FALSE(next.wait());
    EXPECT_FALSE(continued);

    // The same through the main loop's queue.
    Task<int> queued = spawnTask(mainLoopScheduler(), [] { return 2; });
    // Clearing the queue destroys the task's handle, so the wait below returns false instead of
    // blocking.
    EventLoop::mainLoop()->clear();
    EXPECT_FALSE(queued.wait());
}

} // namespace
