#pragma once

#include <cstdint>

// The run time's host clock in nanoseconds: CLOCK_MONOTONIC unless a test set
// another (null restores it). The canvas's frame loop times its ticks on it
// and the texture loader its release times, so one stepped clock drives both.
// Any thread.
namespace HostClock {

using Source = int64_t (*)();
void set(Source source);
int64_t nowNs();

} // namespace HostClock
