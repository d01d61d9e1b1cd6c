#include "core/eventloop/elapsed_timer.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

struct TimebaseGuard {
    TimebaseGuard(uint32_t numer, uint32_t denom) { ElapsedTimer::setTimebase(numer, denom); }
    ~TimebaseGuard() { ElapsedTimer::setTimebase(0, 0); }
};

TEST(ElapsedTimerConversions, UnitFactorsAndTruncation)
{
    TimebaseGuard unit(1, 1);
    EXPECT_EQ(ElapsedTimer::ticksToNanoseconds(5000), 5000u);
    EXPECT_EQ(ElapsedTimer::ticksToMicroseconds(5000), 5u);
    EXPECT_EQ(ElapsedTimer::ticksToMilliseconds(5000), 0u);
    EXPECT_EQ(ElapsedTimer::millisecondsToTicks(3), 3000000u);
    EXPECT_EQ(ElapsedTimer::microsecondsToTicks(7), 7000u);

    // A timebase of 125/3 (a 24 MHz clock): ticks scale both ways, remainders dropped.
    ElapsedTimer::setTimebase(125, 3);
    EXPECT_EQ(ElapsedTimer::ticksToNanoseconds(10), 416u);
    EXPECT_EQ(ElapsedTimer::nanosecondsToTicks(416), 9u);
    EXPECT_EQ(ElapsedTimer::microsecondsToTicks(1), 24u);
}

TEST(ElapsedTimer, DumpPrintsTruncatedMicroseconds)
{
    TimebaseGuard unit(1, 1);
    ElapsedTimer timer;
    // A start in the future of the clock would wrap; one 2500 ns back is safe.
    timer.setStart(ElapsedTimer::ticks() - 2500);
    ::testing::internal::CaptureStdout();
    timer.dump("label");
    std::fflush(stdout);
    const std::string line = ::testing::internal::GetCapturedStdout();
    // The clock moves on between setStart and dump; 2 us unless the test stalls a millisecond.
    EXPECT_TRUE(line.rfind("label: ", 0) == 0) << line;
    EXPECT_EQ(line.substr(line.size() - 4), " us\n");
    if (timer.elapsedNanoseconds() < 3000) {
        EXPECT_EQ(line, "label: 2 us\n");
    }
}

TEST(ElapsedTimer, RestartMeasuresOnlySinceThePreviousRestart)
{
    TimebaseGuard unit(1, 1);
    ElapsedTimer timer;
    timer.setStart(ElapsedTimer::ticks() - 1000000000ull);
    EXPECT_GE(timer.restart(), 1000000000ull);
    EXPECT_LT(timer.restart(), 1000000000ull);

    ::testing::internal::CaptureStdout();
    timer.dumpRestart();
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("ElapsedTimer::dumpRestart(): ", 0), 0u);
}

} // namespace
