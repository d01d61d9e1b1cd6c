#pragma once

// Wall-clock timing for the benchmarks that time whole runs themselves and
// report the median of several.

#include <algorithm>
#include <chrono>
#include <vector>

namespace KivoBench {

using Clock = std::chrono::steady_clock;

// Seconds since start.
inline double seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The median of the values (of an even count, the upper of the two middle ones).
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace KivoBench
