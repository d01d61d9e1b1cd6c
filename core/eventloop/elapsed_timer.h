#pragma once

#include <cstdint>
#include <string_view>

// The monotonic clock, and a timer that measures intervals on it in host
// ticks. The conversions between ticks and time units use the host timebase
// (ticks * numer / denom nanoseconds), read once on first use; integer
// arithmetic, results truncated.
class ElapsedTimer {
public:
    // Starts at the current tick count.
    ElapsedTimer() : m_start(ticks()) { }

    // Nanoseconds of the monotonic clock; any thread.
    static uint64_t now();
    // The current tick count of the monotonic clock.
    static uint64_t ticks();

    static uint64_t ticksToNanoseconds(uint64_t ticks);
    static uint64_t ticksToMicroseconds(uint64_t ticks) { return ticksToNanoseconds(ticks) / 1000; }
    static uint64_t ticksToMilliseconds(uint64_t ticks) { return ticksToNanoseconds(ticks) / 1000000; }
    static uint64_t nanosecondsToTicks(uint64_t nanoseconds);
    static uint64_t microsecondsToTicks(uint64_t microseconds) { return nanosecondsToTicks(microseconds * 1000); }
    static uint64_t millisecondsToTicks(uint64_t milliseconds) { return nanosecondsToTicks(milliseconds * 1000000); }
    // Replaces the timebase (tests); a zero denominator reads the host's again.
    static void setTimebase(uint32_t numer, uint32_t denom);

    uint64_t start() const { return m_start; }
    // Moves the start (tests measure fixed intervals with it).
    void setStart(uint64_t ticks) { m_start = ticks; }

    uint64_t elapsedTicks() const { return ticks() - m_start; }
    uint64_t elapsedNanoseconds() const { return ticksToNanoseconds(elapsedTicks()); }
    // The ticks since the start; the start becomes now.
    uint64_t restart();
    uint64_t restartNanoseconds() { return ticksToNanoseconds(restart()); }

    // One KDebug line: "<label>: <elapsed microseconds> us".
    void dump(std::string_view label = "ElapsedTimer::dump()") const;
    // The same for the interval up to now, after which the timer restarts.
    void dumpRestart(std::string_view label = "ElapsedTimer::dumpRestart()");

private:
    uint64_t m_start;
};
