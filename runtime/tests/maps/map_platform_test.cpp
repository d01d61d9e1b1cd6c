// The map engine's platform services: timers on the thread's EventLoop, the
// coalescing task and the run loop's two queues, the log sink, and tile
// decoding into premultiplied pixels.

#include "core/eventloop/event_loop.h"
#include "core/image/kimage.h"
#include "runtime/maps/platform/map_image_codec.h"
#include "runtime/maps/platform/map_log.h"
#include "runtime/maps/platform/map_run_loop.h"
#include "runtime/maps/platform/map_timer.h"

#include "support/map_test_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using KivoTest::MapTestThread;
using KivoTest::waitFor;
using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time during a test cannot distort the measured
// intervals.
double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

TEST(MapTimer, OnceAfterTimeoutAndStopBeforeIt)
{
    MapTestThread thread;
    Platform::MapTimer once;
    Platform::MapTimer stopped;
    // The callbacks run on the map thread while this thread reads the results, hence the atomics.
    std::atomic<int> onceCount{0};
    std::atomic<int> stoppedCount{0};
    std::atomic<double> firedAfter{0};
    const auto start = Clock::now();
    thread.run([&] {
        // Times are in nanoseconds: 250'000'000 is 250 ms. A repeat of 0 means the timer fires
        // once.
        once.start(250'000'000, 0, [&] {
            // The time is stored before the count goes up, so a waiter that sees a count of 1 also
            // sees the time.
            firedAfter = msSince(start);
            ++onceCount;
        });
        stopped.start(250'000'000, 0, [&] { ++stoppedCount; });
        stopped.stop();
    });
    ASSERT_TRUE(waitFor([&] { return onceCount.load() == 1; }));
    EXPECT_GE(firedAfter.load(), 249.0);
    // Nothing is left armed: no second call, and the stopped one never fires.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(onceCount.load(), 1);
    EXPECT_EQ(stoppedCount.load(), 0);
    thread.run([&] {
        // Firing disarms a one-shot timer, and stopping a timer that is no longer armed is
        // allowed.
        EXPECT_FALSE(once.isArmed());
        once.stop();
        stopped.stop();
    });
}

TEST(MapTimer, ZeroTimeoutThenEverySecond)
{
    MapTestThread thread;
    Platform::MapTimer timer;
    std::mutex mutex;
    std::vector<double> fires;
    const auto start = Clock::now();
    thread.run([&] {
        // Timeout and repeat are independent: the first call comes without delay and the following
        // ones a second apart.
        timer.start(0, 1'000'000'000, [&] {
            // The vector grows on the map thread while count() reads it from the test's thread, so
            // both take the mutex.
            std::lock_guard<std::mutex> lock(mutex);
            fires.push_back(msSince(start));
        });
    });
    auto count = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return fires.size();
    };
    ASSERT_TRUE(waitFor([&] { return count() >= 1; }));
    // The third call is due about 2 seconds after the first, so this wait gets a longer limit of 8
    // seconds.
    ASSERT_TRUE(waitFor([&] { return count() >= 3; }, 8000));
    thread.run([&] { timer.stop(); });
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_LT(fires[0], 900.0);
    EXPECT_GE(fires[1] - fires[0], 990.0);
    EXPECT_GE(fires[2] - fires[1], 990.0);
}

TEST(MapTimer, DurationsTruncateToMilliseconds)
{
    // Part milliseconds are dropped, not rounded: 1'999'999 ns gives 1. A negative duration
    // becomes 0 instead of wrapping to a huge unsigned value.
    EXPECT_EQ(Platform::MapTimer::toMilliseconds(500'000), 0u);
    EXPECT_EQ(Platform::MapTimer::toMilliseconds(1'999'999), 1u);
    EXPECT_EQ(Platform::MapTimer::toMilliseconds(-5), 0u);
}

TEST(MapTimer, RestartReplacesTheArmedTimer)
{
    MapTestThread thread;
    Platform::MapTimer timer;
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    thread.run([&] {
        timer.start(20'000'000, 20'000'000, [&] { ++first; });
        // The second start comes before the loop can fire the first timer, so the first callback
        // must never run, even though it was due sooner and repeating.
        timer.start(60'000'000, 0, [&] { ++second; });
    });
    ASSERT_TRUE(waitFor([&] { return second.load() == 1; }));
    // 200 ms would hold ten periods of the first timer, so a leftover one would be noticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(first.load(), 0);
    EXPECT_EQ(second.load(), 1);
    thread.run([&] { timer.stop(); });
}

TEST(MapAsyncTask, SendsCollapseAndADestroyedTaskIsNotCalled)
{
    MapTestThread thread;
    std::atomic<int> calls{0};
    std::atomic<int> dead{0};
    std::unique_ptr<Platform::MapAsyncTask> task;
    std::atomic<bool> resent{false};
    thread.run([&] {
        task = std::make_unique<Platform::MapAsyncTask>([&] {
            // A send made while the task runs queues a new wake.
            if (++calls == 1 && !resent.exchange(true))
                task->send();
        });
        // The loop cannot run the task until this function returns, so the ten sends collapse into
        // one call. That call sends once more, which makes two in total.
        for (int i = 0; i < 10; ++i)
            task->send();
        auto doomed = std::make_unique<Platform::MapAsyncTask>([&] { ++dead; });
        // The wake is already queued when the task is destroyed, so the queued wake must not reach
        // the dead callback.
        doomed->send();
        doomed.reset();
    });
    ASSERT_TRUE(waitFor([&] { return calls.load() == 2; }));
    thread.run([] {});
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(dead.load(), 0);
    // The task is destroyed on the map thread, where it was created.
    thread.run([&] { task.reset(); });
}

TEST(MapRunLoop, HighPriorityFirstAndCurrentPerThread)
{
    MapTestThread thread;
    std::vector<std::string> order;
    std::atomic<bool> done{false};
    // A thread without one has none.
    Platform::MapRunLoop* elsewhere = &*thread.mapLoop();
    // The pointer starts as non-null, so a null afterwards proves that the thread asked and found
    // no loop. The join makes the read below safe from a race.
    std::thread([&elsewhere] { elsewhere = Platform::MapRunLoop::current(); }).join();
    EXPECT_EQ(elsewhere, nullptr);
    thread.run([&] {
        Platform::MapRunLoop* loop = Platform::MapRunLoop::current();
        // A failed ASSERT in a lambda leaves only the lambda. Nothing would then be scheduled, and
        // the wait for done below would fail.
        ASSERT_EQ(loop, thread.mapLoop());
        // All three are queued before the loop can run any, so the high one overtakes "default 1"
        // while the two default ones keep their order.
        loop->schedule([&] { order.push_back("default 1"); });
        loop->schedule([&] { order.push_back("high"); }, Platform::MapRunLoop::Priority::High);
        loop->schedule([&] {
            order.push_back("default 2");
            done = true;
        });
    });
    // From another thread too.
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    std::atomic<bool> fromOutside{false};
    thread.mapLoop()->schedule([&] { fromOutside = true; });
    ASSERT_TRUE(waitFor([&] { return fromOutside.load(); }));
    EXPECT_EQ(order, (std::vector<std::string>{"high", "default 1", "default 2"}));
}

TEST(MapLog, OneLinePerMessageWithTheSeverity)
{
    testing::internal::CaptureStdout();
    Platform::mapLog(Platform::MapLogSeverity::Warning, "tile failed");
    Platform::mapLog(Platform::MapLogSeverity::Debug, "style loaded");
    // 9 is no named severity. Such a message is still printed, labelled UNKNOWN.
    Platform::mapLog(Platform::MapLogSeverity(9), "odd");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[WARNING] tile failed\n[DEBUG] style loaded\n[UNKNOWN] odd\n");
}

TEST(MapImageCodec, DecodesPremultipliedAndRefusesNonImages)
{
    KImage source(3, 2, KImage::Format_ARGB32);
    // Words hold the bytes red, green, blue, alpha in memory.
    source.fill(0xFF0000FFu);
    // Index 1 * 3 + 1 is row 1, column 1. On a little-endian machine the word lies in memory as C8
    // 64 00 80: red 200, green 100, blue 0, alpha 128.
    source.bits()[1 * 3 + 1] = 0x800064C8u;
    const KString png = source.encode(KImage::FileFormat_PNG);
    KResult<Platform::MapImage> decoded = Platform::decodeMapImage(png.constData(), size_t(png.size()));
    ASSERT_TRUE(decoded.ok()) << decoded.error().message().toStdString();
    const Platform::MapImage& image = decoded.value();
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 2u);
    EXPECT_EQ(image.byteCount(), 24u);
    const uint8_t* bytes = image.bytes();
    EXPECT_EQ((std::vector<int>{bytes[0], bytes[1], bytes[2], bytes[3]}), (std::vector<int>{255, 0, 0, 255}));
    const uint8_t* half = bytes + (1 * 3 + 1) * 4;
    // Colours are scaled by alpha: 200 * 128 / 255 gives 100 and 100 * 128 / 255 gives 50. Alpha
    // itself stays 128.
    EXPECT_EQ((std::vector<int>{half[0], half[1], half[2], half[3]}), (std::vector<int>{100, 50, 0, 128}));

    // The encoder writes the same pixels back.
    const std::string again = Platform::encodeMapImagePng(image);
    KResult<Platform::MapImage> round = Platform::decodeMapImage(again.data(), again.size());
    ASSERT_TRUE(round.ok());
    // All 24 bytes, 3 * 2 pixels of 4, are compared. The length is explicit because the pixels
    // contain zero bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(round.value().bytes()), 24),
        std::string(reinterpret_cast<const char*>(bytes), 24));

    const std::string garbage = "this is not a tile";
    KResult<Platform::MapImage> refused = Platform::decodeMapImage(garbage.data(), garbage.size());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message().toStdString(), "Unsupported image type");

    // The picture is only one pixel high, so it is refused for its width and not for its total
    // size. The error code sets this apart from data that is no image.
    KImage wide(4097, 1, KImage::Format_ARGB32);
    wide.fill(0xFF000000u);
    const KString widePng = wide.encode(KImage::FileFormat_PNG);
    KResult<Platform::MapImage> tooLarge = Platform::decodeMapImage(widePng.constData(), size_t(widePng.size()));
    ASSERT_FALSE(tooLarge.ok());
    EXPECT_EQ(tooLarge.error().code(), KErrorCode::TooLarge);
}
