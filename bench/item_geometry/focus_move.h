#pragma once

// The focus benchmark of kivo_bench_item_geometry (item_geometry/focus_move.cpp).

#include "bench/support/bench_report.h"

namespace ItemFocusBench {
// Prints the per-size medians, the goal and the flatness ratio.
void report(const KivoBench::MedianReporter& reporter);
} // namespace ItemFocusBench
