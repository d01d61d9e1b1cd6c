/*
 * Tests the shared thread pool through ThreadPool::global: many posting threads at once, empty
 * jobs, and growth when workers block. Jobs report back through counters guarded by a mutex, and
 * the test thread waits on a condition variable with a ten second limit, so a lost job gives a
 * failure and not a hang. The pool outlives each test, so workers must be free again when a test
 * ends.
 */
#include "core/eventloop/platform/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using Platform::ThreadPool;

namespace {

TEST(ThreadPoolTest, RunsEveryJobFromManyThreadsOnWorkers)
{
    constexpr int kThreads = 4, kJobs = 500;
    std::mutex mutex;
    std::condition_variable done;
    int count = 0;
    std::set<std::thread::id> workers;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < kJobs; ++i) {
                // The jobs use the test's locals by reference, which holds as long as the test
                // waits for all 4 * 500 = 2000 of them.
                ThreadPool::global().dispatch([&] {
                    std::lock_guard<std::mutex> lock(mutex);
                    workers.insert(std::this_thread::get_id());
                    if (++count == kThreads * kJobs)
                        done.notify_all();
                });
            }
        });
    }
    for (auto& poster : posters)
        poster.join();
    std::unique_lock<std::mutex> lock(mutex);
    // The condition is checked before sleeping, so a last notification sent before this line is
    // not missed.
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return count == kThreads * kJobs; }));
    EXPECT_EQ(workers.count(std::this_thread::get_id()), 0u);
    // Each worker adds its thread id once, however many jobs it runs, so the set cannot exceed the
    // number of workers.
    EXPECT_LE(int(workers.size()), ThreadPool::global().workerCount());
}

TEST(ThreadPoolTest, FunctionFormAndEmptyJobs)
{
    struct Box {
        std::mutex mutex;
        std::condition_variable cv;
        int value = 0;
    } box;
    // An empty function and a null function pointer must both be accepted; the real job after them
    // shows that the workers still run.
    ThreadPool::global().dispatch(std::function<void()>());
    ThreadPool::global().dispatch(nullptr, &box);
    ThreadPool::global().dispatch(
        [](void* p) {
            auto* b = static_cast<Box*>(p);
            std::lock_guard<std::mutex> lock(b->mutex);
            b->value = 42;
            // Notified under the lock, so the waiter cannot see 42 and destroy box while this call
            // is still using it.
            b->cv.notify_all();
        },
        &box);
    std::unique_lock<std::mutex> lock(box.mutex);
    ASSERT_TRUE(box.cv.wait_for(lock, std::chrono::seconds(10), [&] { return box.value == 42; }));
}

} // namespace

namespace {

TEST(ThreadPoolTest, BlockedWorkersDoNotStarveLaterJobs)
{
    // One more job than the base count, each blocked until all have
    // started: they finish only when the pool grows past its base.
    ThreadPool& pool = ThreadPool::global();
    // With a base of 4, for example, there are 5 jobs: four blocked workers would leave the fifth
    // in the queue for good.
    const int jobs = pool.baseWorkerCount() + 1;
    ASSERT_LT(jobs, pool.maxWorkerCount());
    // Shared, so that a job that starts late never reaches a finished test.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int running = 0, finished = 0;
        bool open = false;
    };
    auto state = std::make_shared<State>();
    for (int i = 0; i < jobs; ++i) {
        pool.dispatch([state, jobs] {
            std::unique_lock<std::mutex> lock(state->mutex);
            // This count never goes down, so once it equals jobs the wait condition stays true for
            // workers that wake late.
            ++state->running;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->open || state->running == jobs; });
            ++state->finished;
            state->changed.notify_all();
        });
    }
    std::unique_lock<std::mutex> lock(state->mutex);
    const bool allRan = state->changed.wait_for(lock, std::chrono::seconds(10), [&] { return state->running == jobs; });
    // Whatever happened, release the workers so that later tests have them.
    state->open = true;
    state->changed.notify_all();
    EXPECT_TRUE(allRan) << state->running << " of " << jobs << " jobs ran";
    // The wait gives up the lock, which the released jobs need before they can count themselves as
    // finished.
    EXPECT_TRUE(state->changed.wait_for(lock, std::chrono::seconds(10), [&] { return state->finished == jobs; }));
    lock.unlock();
    EXPECT_GT(pool.workerCount(), pool.baseWorkerCount());
    EXPECT_LE(pool.workerCount(), pool.maxWorkerCount());
}

} // namespace
