/*
 * Folds the monotonic clock into one nanosecond count, 2 s and 5 ns giving 2000000005, so the
 * timebase is 1/1.
 */
#include "core/eventloop/platform/monotonic_clock.h"

#include <time.h>

namespace Platform {

uint64_t monotonicTicks()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

MonotonicTimebase monotonicTimebase()
{
    return MonotonicTimebase{1, 1};
}

} // namespace Platform
