#include "core/eventloop/event_loop.h"

#include "core/eventloop/platform/runloop.h"
#include "support/loop_helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using KivoTest::runUntil;
using KivoTest::waitUntil;

namespace {

class EventLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EventLoop::initMainLoop();
        main = EventLoop::mainLoop();
        ASSERT_NE(main, nullptr);
    }
    EventLoop* main = nullptr;
};

// A worker loop on a thread of its own, stopped and waited for by its
// destructor.
std::unique_ptr<EventLoop> startWorker(EventLoop::Kind kind)
{
    auto loop = std::make_unique<EventLoop>();
    bool started = kind == EventLoop::Blocking ? loop->startThread() : loop->startRunLoopThread();
    EXPECT_TRUE(started);
    loop->setRunning(true);
    return loop;
}

TEST_F(EventLoopTest, ClosuresFromSeveralThreadsRunOnceInPostingOrder)
{
    for (EventLoop::Kind kind : {EventLoop::RunLoop, EventLoop::Blocking}) {
        SCOPED_TRACE(kind);
        auto loop = startWorker(kind);
        constexpr int kThreads = 4, kEach = 2000;
        std::vector<std::pair<int, int>> seen; // touched on the loop's thread only
        std::atomic<int> count{0};
        std::atomic<bool> wrongThread{false};
        std::vector<std::thread> posters;
        for (int t = 0; t < kThreads; ++t) {
            posters.emplace_back([&, t] {
                for (int i = 0; i < kEach; ++i) {
                    loop->post([&, t, i] {
                        if (!loop->isCurrentThread())
                            wrongThread = true;
                        seen.emplace_back(t, i);
                        ++count;
                    });
                }
            });
        }
        for (auto& poster : posters)
            poster.join();
        ASSERT_TRUE(waitUntil([&] { return count.load() == kThreads * kEach; }));
        loop.reset();
        EXPECT_FALSE(wrongThread);
        std::vector<int> next(kThreads, 0);
        for (auto [t, i] : seen) {
            EXPECT_EQ(i, next[t]);
            next[t] = i + 1;
        }
    }
}

TEST_F(EventLoopTest, ClosurePostingToItsOwnLoopAndWakeOnlyWhenEmpty)
{
    auto runLoop = Platform::RunLoop::current();
    std::vector<std::string> log;

    // Others still queued: the new closure runs in the same pass, no wake.
    main->post([&] {
        log.push_back("a");
        main->post([&] { log.push_back("c"); });
    });
    main->post([&] { log.push_back("b"); });
    uint64_t wakes = runLoop->wakeUpCount();
    runLoop->runFor(0);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(runLoop->wakeUpCount(), wakes);

    // Alone: the post finds the queue empty and wakes the loop for a pass.
    log.clear();
    main->post([&] {
        log.push_back("x");
        main->post([&] { log.push_back("y"); });
    });
    wakes = runLoop->wakeUpCount();
    ASSERT_TRUE(runUntil([&] { return log.size() == 2; }));
    EXPECT_EQ(log, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(runLoop->wakeUpCount(), wakes + 1);

    // Many posts from another thread while the loop does not run: one wake.
    std::atomic<int> ran{0};
    wakes = runLoop->wakeUpCount();
    std::thread poster([&] {
        for (int i = 0; i < 500; ++i)
            main->post([&] { ++ran; });
    });
    poster.join();
    EXPECT_EQ(runLoop->wakeUpCount(), wakes + 1);
    ASSERT_TRUE(runUntil([&] { return ran.load() == 500; }));
}

TEST_F(EventLoopTest, NestedRunTakesFromTheSameQueueInOrder)
{
    std::vector<std::string> log;
    main->post([&] {
        log.push_back("outer-start");
        runUntil([&] { return log.size() == 3; });
        log.push_back("outer-end");
    });
    main->post([&] { log.push_back("b"); });
    main->post([&] { log.push_back("c"); });
    ASSERT_TRUE(runUntil([&] { return log.size() == 4; }));
    EXPECT_EQ(log, (std::vector<std::string>{"outer-start", "b", "c", "outer-end"}));
}

TEST_F(EventLoopTest, UnboundLoopRunsClosuresOnceBound)
{
    EventLoop loop;
    EXPECT_EQ(loop.kind(), EventLoop::Unbound);
    std::atomic<int> ran{0};
    loop.post([&] { ++ran; });
    loop.post([&] { ++ran; });
    loop.exec(); // unbound: returns at once
    EXPECT_EQ(ran.load(), 0);
    std::thread worker([&] {
        loop.bindToCurrentThread(EventLoop::Blocking);
        loop.bindToCurrentThread(EventLoop::RunLoop); // bound once
        loop.exec();
    });
    ASSERT_TRUE(waitUntil([&] { return ran.load() == 2; }));
    EXPECT_EQ(loop.kind(), EventLoop::Blocking);
    loop.quit(true);
    worker.join();
}

TEST_F(EventLoopTest, QuitWithWaitBeforeExecReturnsOnceExecHasRun)
{
    for (EventLoop::Kind kind : {EventLoop::RunLoop, EventLoop::Blocking}) {
        SCOPED_TRACE(kind);
        EventLoop loop;
        std::atomic<bool> gate{false}, started{false}, finished{false}, quitCalled{false}, quitReturned{false};
        auto start = [&] {
            while (!gate.load())
                std::this_thread::yield();
            started = true;
        };
        auto finish = [&] { finished = true; };
        ASSERT_TRUE(
            kind == EventLoop::Blocking ? loop.startThread(start, finish) : loop.startRunLoopThread(start, finish));
        std::thread quitter([&] {
            quitCalled = true;
            loop.quit(true);
            EXPECT_TRUE(started.load());
            quitReturned = true;
        });
        ASSERT_TRUE(waitUntil([&] { return quitCalled.load(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(quitReturned.load()); // exec has not run yet
        gate = true;
        quitter.join();
        ASSERT_TRUE(waitUntil([&] { return finished.load(); }));
        loop.exec(); // finished for good
    }
}

TEST_F(EventLoopTest, PauseHoldsTheQueueButNotTimers)
{
    auto loop = startWorker(EventLoop::RunLoop);
    std::atomic<int> ran{0}, ticks{0};
    loop->resume(); // never paused: nothing happens
    loop->stopTimer(12345);
    loop->pause(true);
    loop->post([&] { ++ran; });
    uint64_t timer = loop->startTimer(1, [&] { ++ticks; });
    EXPECT_NE(timer, 0u);
    ASSERT_TRUE(waitUntil([&] { return ticks.load() >= 3; }));
    EXPECT_EQ(ran.load(), 0);
    loop->resume();
    ASSERT_TRUE(waitUntil([&] { return ran.load() == 1; }));

    loop->pause(true);
    loop->post([&] { ++ran; });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ran.load(), 1);
    loop->resume();
    ASSERT_TRUE(waitUntil([&] { return ran.load() == 2; }));
    loop->stopTimer(timer);
}

// Closures already taken by a pass still count as queued: a pause or a clear
// made by an earlier closure of the same pass reaches them, on both kinds of
// loop thread.
TEST_F(EventLoopTest, PauseAndClearReachClosuresOfTheRunningPass)
{
    for (EventLoop::Kind kind : {EventLoop::RunLoop, EventLoop::Blocking}) {
        SCOPED_TRACE(kind);
        auto loop = startWorker(kind);
        std::mutex mutex;
        std::vector<std::string> log;
        auto record = [&](const char* what) {
            std::lock_guard<std::mutex> lock(mutex);
            log.push_back(what);
        };
        auto logged = [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return log;
        };
        std::atomic<bool> go{false};

        // A pause from the first closure holds the second; both posts
        // were taken together, since the loop was busy while they came.
        loop->post([&] {
            while (!go.load())
                std::this_thread::yield();
        });
        loop->post([&] {
            record("a");
            loop->pause();
        });
        loop->post([&] { record("b"); });
        go = true;
        ASSERT_TRUE(waitUntil([&] { return logged().size() == 1; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        loop->post([&] { record("c"); });
        EXPECT_EQ(logged(), (std::vector<std::string>{"a"}));
        loop->resume();
        ASSERT_TRUE(waitUntil([&] { return logged().size() == 3; }));
        EXPECT_EQ(logged(), (std::vector<std::string>{"a", "b", "c"}));

        // A clear from a closure drops the rest of its batch, not what is
        // posted after it.
        go = false;
        loop->post([&] {
            while (!go.load())
                std::this_thread::yield();
        });
        loop->post([&] {
            record("d");
            loop->clear();
            loop->post([&] { record("f"); });
        });
        loop->post([&] { record("e"); });
        go = true;
        ASSERT_TRUE(waitUntil([&] { return logged().size() == 5; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(logged(), (std::vector<std::string>{"a", "b", "c", "d", "f"}));
    }
}

TEST_F(EventLoopTest, PauseOnABlockingLoopWithAnEmptyQueue)
{
    auto loop = startWorker(EventLoop::Blocking);
    std::atomic<int> ran{0};
    loop->pause(true);
    loop->post([&] { ++ran; });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ran.load(), 0);
    loop->resume();
    ASSERT_TRUE(waitUntil([&] { return ran.load() == 1; }));
}

TEST_F(EventLoopTest, DelayedPostsAndTimersOnTheMainLoop)
{
    std::vector<std::string> log;
    main->postDelayed(0, [&] { log.push_back("zero"); });
    Platform::RunLoop::current()->runFor(0);
    EXPECT_EQ(log, (std::vector<std::string>{"zero"}));

    log.clear();
    main->postDelayed(30, [&] { log.push_back("30ms"); });
    main->postDelayed(5, [&] { log.push_back("5ms"); });
    int ticks = 0;
    uint64_t id = 0;
    id = main->startTimer(2, [&] {
        if (++ticks == 3)
            main->stopTimer(id);
    });
    uint64_t second = main->startTimer(1000, [] {});
    EXPECT_EQ(second, id + 1);
    main->stopTimer(second);
    ASSERT_TRUE(runUntil([&] { return log.size() == 2 && ticks == 3; }));
    EXPECT_EQ(log, (std::vector<std::string>{"5ms", "30ms"}));
    EXPECT_EQ(ticks, 3);

    // From another thread, delayed posts go to the loop's own thread.
    std::thread::id ranOn;
    std::thread([&] { main->postDelayed(1, [&] { ranOn = std::this_thread::get_id(); }); }).join();
    ASSERT_TRUE(runUntil([&] { return ranOn != std::thread::id(); }));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(EventLoopTest, LoopsWithoutARunLoopRefuseTimers)
{
    EventLoop unbound;
    auto token = std::make_shared<int>(0);
    unbound.postDelayed(1, [token] {});
    EXPECT_EQ(unbound.startTimer(1, [token] {}), 0u);
    EXPECT_EQ(token.use_count(), 1); // dropped, not kept
    auto blocking = startWorker(EventLoop::Blocking);
    ASSERT_TRUE(waitUntil([&] { return blocking->kind() == EventLoop::Blocking; }));
    EXPECT_EQ(blocking->startTimer(1, [] {}), 0u);
}

TEST_F(EventLoopTest, CurrentAndMainThreadOnEachKindOfThread)
{
    EXPECT_TRUE(EventLoop::isMainThread());
    EXPECT_EQ(EventLoop::current(), main);
    EXPECT_TRUE(main->isCurrentThread());
    EXPECT_EQ(main->kind(), EventLoop::Attached);
    EXPECT_EQ(EventLoop::nativeRunLoop(), Platform::RunLoop::current().get());

    for (EventLoop::Kind kind : {EventLoop::RunLoop, EventLoop::Blocking}) {
        auto loop = startWorker(kind);
        std::atomic<int> done{0};
        EventLoop* current = main;
        bool isMain = true;
        std::thread::id nativeThread;
        loop->post([&] {
            current = EventLoop::current();
            isMain = EventLoop::isMainThread();
            nativeThread = EventLoop::nativeThread();
            ++done;
        });
        ASSERT_TRUE(waitUntil([&] { return done.load() == 1; }));
        EXPECT_EQ(current, kind == EventLoop::RunLoop ? loop.get() : nullptr);
        EXPECT_FALSE(isMain);
        EXPECT_NE(nativeThread, std::this_thread::get_id());
    }

    // The frame thread counts as the main thread.
    bool frameIsMain = false;
    EventLoop* frameCurrent = nullptr;
    Platform::RunLoop* frameRunLoop = nullptr;
    std::thread([&] {
        EXPECT_FALSE(EventLoop::isMainThread());
        EventLoop::registerFrameThread();
        frameIsMain = EventLoop::isMainThread();
        frameCurrent = EventLoop::current();
        frameRunLoop = EventLoop::nativeRunLoop();
    }).join();
    EXPECT_TRUE(frameIsMain);
    EXPECT_EQ(frameCurrent, main);
    EXPECT_EQ(frameRunLoop, Platform::RunLoop::current().get());
    EXPECT_TRUE(EventLoop::isMainThread());
    EventLoop::registerFrameThread(); // give the role back to this thread
}

TEST_F(EventLoopTest, DestroyingALoopDropsQueuedClosuresAndStopsItsThread)
{
    auto token = std::make_shared<int>(0);
    std::atomic<int> ran{0};
    {
        EventLoop loop;
        loop.post([token, &ran] { ++ran; });
        EXPECT_EQ(token.use_count(), 2);
    }
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_EQ(ran.load(), 0);

    {
        EventLoop loop;
        loop.post([token, &ran] { ++ran; });
        loop.clear();
        EXPECT_EQ(token.use_count(), 1);
    }

    for (EventLoop::Kind kind : {EventLoop::RunLoop, EventLoop::Blocking}) {
        std::atomic<bool> finished{false};
        auto loop = std::make_unique<EventLoop>();
        auto finish = [&] { finished = true; };
        ASSERT_TRUE(kind == EventLoop::Blocking ? loop->startThread({}, finish) : loop->startRunLoopThread({}, finish));
        loop->setRunning(true);
        EXPECT_TRUE(loop->isRunning());
        loop->post([&] { ++ran; });
        ASSERT_TRUE(waitUntil([&] { return ran.load() == 1; }));
        loop.reset();
        ASSERT_TRUE(waitUntil([&] { return finished.load(); }));
        ran = 0;
    }
}

TEST_F(EventLoopTest, MisuseIsRefused)
{
    // Empty closures are not queued; a second thread for one loop is not
    // started; exec off the bound thread does nothing.
    EventLoop loop;
    loop.post(EventLoop::Closure());
    loop.post(nullptr, nullptr);
    std::atomic<bool> finished{false};
    ASSERT_TRUE(loop.startThread({}, [&] { finished = true; }));
    EXPECT_FALSE(loop.startThread());
    EXPECT_FALSE(loop.startRunLoopThread());
    std::atomic<int> ran{0};
    loop.post([&] { ++ran; });
    ASSERT_TRUE(waitUntil([&] { return ran.load() == 1; }));
    loop.exec();
    loop.quit(true);
    ASSERT_TRUE(waitUntil([&] { return finished.load(); }));

    EventLoop bound(EventLoop::Blocking);
    EXPECT_FALSE(bound.startThread());
}

TEST_F(EventLoopTest, QuitFromAClosureOnItsOwnLoop)
{
    for (EventLoop::Kind kind : {EventLoop::RunLoop, EventLoop::Blocking}) {
        EventLoop loop;
        std::atomic<bool> finished{false};
        auto finish = [&] { finished = true; };
        ASSERT_TRUE(kind == EventLoop::Blocking ? loop.startThread({}, finish) : loop.startRunLoopThread({}, finish));
        loop.post([&] { loop.quit(true); }); // its own thread: does not wait for itself
        ASSERT_TRUE(waitUntil([&] { return finished.load(); }));
    }
}

TEST_F(EventLoopTest, BackgroundLoopIsSharedAndTakesDelayedPosts)
{
    std::vector<EventLoop*> seen(6, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = EventLoop::backgroundLoop(); });
    for (auto& t : threads)
        t.join();
    EventLoop* background = EventLoop::backgroundLoop();
    for (EventLoop* loop : seen)
        EXPECT_EQ(loop, background);
    EXPECT_EQ(background->kind(), EventLoop::RunLoop);

    std::atomic<bool> ran{false};
    EventLoop* current = nullptr;
    background->postDelayed(1, [&] {
        current = EventLoop::current();
        ran = true;
    });
    ASSERT_TRUE(waitUntil([&] { return ran.load(); }));
    EXPECT_EQ(current, background);
}

TEST_F(EventLoopTest, RunAsyncRunsOnAWorkerThread)
{
    EventLoop::runAsync({});
    std::atomic<bool> ran{false};
    std::thread::id ranOn;
    EventLoop::runAsync([&] {
        ranOn = std::this_thread::get_id();
        ran = true;
    });
    ASSERT_TRUE(waitUntil([&] { return ran.load(); }));
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST_F(EventLoopTest, GlobalMutexGuardsOneTimeCreation)
{
    static std::atomic<int*> shared{nullptr};
    std::atomic<int> created{0};
    auto get = [&] {
        int* value = shared.load(std::memory_order_acquire);
        if (!value) {
            std::lock_guard<std::mutex> lock(EventLoop::globalMutex());
            value = shared.load(std::memory_order_acquire);
            if (!value) {
                ++created;
                value = new int(7);
                shared.store(value, std::memory_order_release);
            }
        }
        return value;
    };
    std::vector<std::thread> threads;
    std::vector<int*> got(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { got[i] = get(); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(created.load(), 1);
    for (int* p : got)
        EXPECT_EQ(p, got[0]);
    delete shared.exchange(nullptr);
}

TEST_F(EventLoopTest, TerminateApplicationEmitsAboutToQuitOnceAndStopsTheMainRunLoop)
{
    int emitted = 0;
    EventLoop worker;
    std::atomic<bool> workerFinished{false};
    ASSERT_TRUE(worker.startThread({}, [&] { workerFinished = true; }));
    auto a = EventLoop::aboutToQuit.connect([&] { ++emitted; });
    // Worker loops connect to it and quit.
    auto b = EventLoop::aboutToQuit.connect([&] { worker.quit(); });

    std::thread([] { EventLoop::terminateApplication(); }).join(); // posted to the main thread
    EXPECT_EQ(emitted, 0);
    auto result = Platform::RunLoop::current()->runFor(5000 * 1000000ll);
    EXPECT_EQ(result, Platform::RunLoop::RunResult::Stopped);
    EXPECT_EQ(emitted, 1);
    EventLoop::terminateApplication();
    EXPECT_EQ(emitted, 1);
    // The second stop waits for the next run; take it so later runs go on.
    EXPECT_EQ(Platform::RunLoop::current()->runFor(0), Platform::RunLoop::RunResult::Stopped);
    ASSERT_TRUE(waitUntil([&] { return workerFinished.load(); }));
    a.disconnect();
    b.disconnect();
}

} // namespace
