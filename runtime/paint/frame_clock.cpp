/*
 * Holds the process-wide clock pointer; install overwrites it, and null clears it.
 */
#include "runtime/paint/frame_clock.h"

namespace {

FrameClock* g_clock = nullptr;

} // namespace

FrameClock* FrameClock::current()
{
    return g_clock;
}

void FrameClock::install(FrameClock* clock)
{
    g_clock = clock;
}
