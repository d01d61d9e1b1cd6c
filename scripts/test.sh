#!/usr/bin/env bash
# Sets up the machine, builds every test binary and runs the tests: once in a
# normal build, once with the address and undefined-behaviour sanitizers; then
# runs every fuzz target for a short while (scripts/fuzz.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ "${KIVO_SKIP_SETUP:-}" = 1 ] || bash "$root/scripts/setup.sh"
jobs="${KIVO_JOBS:-$(nproc)}"

bash "$root/scripts/check_format.sh"

bash "$root/scripts/build.sh" "$root/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir "$root/build/test" --output-on-failure --parallel "$jobs" --timeout 300

bash "$root/scripts/build.sh" "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug -DKIVO_SANITIZE=ON -DKIVO_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions="$root/core/tests/support/lsan.supp" \
  ctest --test-dir "$root/build/asan" --output-on-failure --parallel "$jobs" --timeout 600

bash "$root/scripts/fuzz.sh"
