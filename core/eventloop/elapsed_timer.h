#pragma once

#include <cstdint>

// The monotonic clock.
class ElapsedTimer {
public:
    // Nanoseconds of the monotonic clock; any thread.
    static uint64_t now();
};
