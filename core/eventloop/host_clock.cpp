/*
 * Answers the time from an atomically replaceable function, or from the system's monotonic clock
 * while none is set.
 */
#include "core/eventloop/host_clock.h"

#include <atomic>
#include <ctime>

namespace {

std::atomic<HostClock::Source> g_source{nullptr};

int64_t monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

void HostClock::set(Source source)
{
    g_source.store(source);
}

int64_t HostClock::nowNs()
{
    // Loaded once, so a concurrent set(nullptr) cannot fall between the test and the call.
    Source source = g_source.load(std::memory_order_relaxed);
    return source ? source() : monotonicNs();
}
