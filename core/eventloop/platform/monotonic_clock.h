#pragma once

#include <cstdint>

namespace Platform {

// The ticks of the monotonic clock and their length: ticks * numer / denom
// nanoseconds. On Linux a tick is a nanosecond of CLOCK_MONOTONIC.
struct MonotonicTimebase {
    uint32_t numer = 1;
    uint32_t denom = 1;
};

uint64_t monotonicTicks();
MonotonicTimebase monotonicTimebase();

} // namespace Platform
