/*
 * Checks three small pieces the event loop builds on: unique ids, cancellation tokens and a
 * monotonic clock. Ids come from a process-wide sequence of even numbers starting at 2, which
 * leaves 0 for the null id. Tokens are handles on one shared flag, so cancelling through one copy
 * shows in the others, across threads too.
 */
#include "core/eventloop/cancellation_token.h"
#include "core/eventloop/elapsed_timer.h"
#include "core/eventloop/opaque_id.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <time.h>

namespace {

TEST(OpaqueIdTest, FirstIdsOfAProcessAreTwoAndFour)
{
    // In a fresh process (re-run, not forked), so that ids taken by other
    // tests do not count.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The && fixes the order of the two calls: the first must give 2, the second 4. The result
    // leaves the child process as its exit code.
    EXPECT_EXIT(
        {
            bool ok = OpaqueId::generate().value() == 2 && OpaqueId::generate().value() == 4;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(OpaqueIdTest, IdsFromSeveralThreadsAreDistinctAndEven)
{
    constexpr int kThreads = 8, kEach = 5000;
    // Sized before the threads start; each thread appends only to its own element, so no lock is
    // needed.
    std::vector<std::vector<uint64_t>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                got[t].push_back(OpaqueId::generate().value());
        });
    }
    for (auto& thread : threads)
        thread.join();
    std::set<uint64_t> all;
    for (const auto& ids : got) {
        for (uint64_t id : ids) {
            EXPECT_EQ(id % 2, 0u);
            EXPECT_GE(id, 2u);
            all.insert(id);
        }
    }
    // The set drops duplicates, so one id handed out twice would leave fewer than 8 * 5000 = 40000
    // entries.
    EXPECT_EQ(all.size(), size_t(kThreads * kEach));
}

TEST(OpaqueIdTest, EqualityAndText)
{
    OpaqueId null1, null2;
    EXPECT_TRUE(null1.isNull());
    // A null id equals nothing, not even itself, so isNull() is the way to test for it.
    EXPECT_FALSE(null1 == null2);
    EXPECT_FALSE(null1 == null1);
    EXPECT_TRUE(null1 != null2);
    OpaqueId id(42), same(42), other(44);
    EXPECT_TRUE(id == id);
    EXPECT_TRUE(id == same);
    EXPECT_TRUE(id != other);
    std::ostringstream text;
    text << id << " " << null1;
    EXPECT_EQ(text.str(), "Id(42) Id(0)");
}

TEST(CancellationTokenTest, CopiesShareTheFlag)
{
    CancellationToken token = CancellationToken::create();
    CancellationToken copy = token;
    EXPECT_FALSE(token.isNull());
    EXPECT_FALSE(copy.isCancelled());
    std::thread([token]() mutable { token.cancel(); }).join();
    EXPECT_TRUE(copy.isCancelled());
    copy.cancel();
    EXPECT_TRUE(token.isCancelled());
}

TEST(CancellationTokenTest, CancellingANullTokenReportsAndChangesNothing)
{
    CancellationToken null;
    ::testing::internal::CaptureStdout();
    null.cancel();
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "CancellationToken::cancel() called on null token");
    EXPECT_TRUE(null.isNull());
    EXPECT_FALSE(null.isCancelled());
}

TEST(ElapsedTimerTest, MonotonicNanoseconds)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t before = uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
    uint64_t a = ElapsedTimer::now();
    uint64_t b = ElapsedTimer::now();
    EXPECT_GE(a, before);
    EXPECT_GE(b, a);
    // The difference is unsigned: a reading earlier than before would wrap to a huge value and
    // fail here too.
    EXPECT_LT(a - before, 1000000000ull);
}

} // namespace
