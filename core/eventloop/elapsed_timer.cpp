/*
 * Reads the monotonic clock and converts between ticks and nanoseconds with a cached timebase.
 * Both halves share one atomic word, so a reader never pairs a numerator with another timebase's
 * denominator.
 */
#include "core/eventloop/elapsed_timer.h"

#include "core/eventloop/platform/monotonic_clock.h"
#include "core/log/kdebug.h"

#include <atomic>

namespace {

// Numerator in the high half, denominator in the low half; zero until read.
std::atomic<uint64_t> g_timebase{0};

Platform::MonotonicTimebase timebase()
{
    uint64_t word = g_timebase.load(std::memory_order_relaxed);
    // Threads that meet here before the first store each read the host's timebase.
    if (!(word & 0xffffffffu)) {
        const Platform::MonotonicTimebase host = Platform::monotonicTimebase();
        word = (uint64_t(host.numer) << 32) | host.denom;
        g_timebase.store(word, std::memory_order_relaxed);
    }
    return Platform::MonotonicTimebase{uint32_t(word >> 32), uint32_t(word)};
}

void writeLine(std::string_view label, uint64_t nanoseconds)
{
    KDebug out;
    out << label << ": " << nanoseconds / 1000 << " us\n";
}

} // namespace

uint64_t ElapsedTimer::now()
{
    return ticksToNanoseconds(Platform::monotonicTicks());
}

uint64_t ElapsedTimer::ticks()
{
    return Platform::monotonicTicks();
}

uint64_t ElapsedTimer::ticksToNanoseconds(uint64_t ticks)
{
    const Platform::MonotonicTimebase base = timebase();
    if (base.numer == base.denom)
        return ticks;
    // The product can exceed 64 bits, so it is formed in 128. With a timebase of 125/3, 24 ticks
    // give 3000 / 3 = 1000 ns.
    return uint64_t((unsigned __int128)ticks * base.numer / base.denom);
}

uint64_t ElapsedTimer::nanosecondsToTicks(uint64_t nanoseconds)
{
    const Platform::MonotonicTimebase base = timebase();
    // A zero numerator would divide by zero below, so the value passes through unchanged.
    if (base.numer == base.denom || !base.numer)
        return nanoseconds;
    return uint64_t((unsigned __int128)nanoseconds * base.denom / base.numer);
}

void ElapsedTimer::setTimebase(uint32_t numer, uint32_t denom)
{
    g_timebase.store(denom ? (uint64_t(numer) << 32) | denom : 0, std::memory_order_relaxed);
}

uint64_t ElapsedTimer::restart()
{
    // One reading ends the old interval and starts the new one, so no ticks are lost between them.
    const uint64_t current = ticks();
    const uint64_t interval = current - m_start;
    m_start = current;
    return interval;
}

void ElapsedTimer::dump(std::string_view label) const
{
    writeLine(label, elapsedNanoseconds());
}

void ElapsedTimer::dumpRestart(std::string_view label)
{
    // The restart comes before the output, so the time spent writing counts towards the next
    // interval.
    writeLine(label, restartNanoseconds());
}
