#include "core/eventloop/elapsed_timer.h"

#include "core/eventloop/platform/monotonic_clock.h"

uint64_t ElapsedTimer::now()
{
    // The timebase is fetched once; ticks are scaled by it.
    static const Platform::MonotonicTimebase timebase = Platform::monotonicTimebase();
    uint64_t ticks = Platform::monotonicTicks();
    if (timebase.numer == timebase.denom)
        return ticks;
    return uint64_t((unsigned __int128)ticks * timebase.numer / timebase.denom);
}
