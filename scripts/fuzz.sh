#!/usr/bin/env bash
# Builds the fuzz tree (clang, libFuzzer, address and undefined-behaviour
# sanitizers) and runs every fuzz target for a bounded time on a copy of its
# seed corpus (fuzz/corpus/<target>/), several at once. A crash, leak,
# time-out or out-of-memory fails the script, printing the reproducer path
# and the fuzzer's output.
#
#   KIVO_FUZZ_SECONDS  seconds per target (default 20)
#   KIVO_FUZZ_JOBS     targets run at once (default: the number of cores)
#   KIVO_FUZZ_TARGETS  the targets to run, space-separated (default: all but
#                      those with an open finding in fuzz/findings/open.txt)
#   KIVO_JOBS          build jobs (default: the number of cores)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/fuzz"
seconds="${KIVO_FUZZ_SECONDS:-20}"
parallel="${KIVO_FUZZ_JOBS:-$(nproc)}"

CC=clang CXX=clang++ bash "$root/scripts/build.sh" "$build" -DKIVO_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo

if [ -n "${KIVO_FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<< "$KIVO_FUZZ_TARGETS"
else
  # Targets with a fault found and not yet fixed (fuzz/findings/open.txt:
  # "<target> <finding>") are left out of the default run, each with a line
  # that says so; name them in KIVO_FUZZ_TARGETS to run them.
  targets=()
  for dir in "$root"/fuzz/corpus/*/; do
    name="$(basename "$dir")"
    open="$(awk -v t="$name" '$1 == t { print $2 }' "$root/fuzz/findings/open.txt" 2>/dev/null | head -1)"
    if [ -n "$open" ]; then
      echo "fuzz: $name left out: open finding fuzz/findings/$name/$open"
      continue
    fi
    targets+=("$name")
  done
fi

runs="$build/runs"
rm -rf "$runs"
mkdir -p "$runs"

# One target: a fresh copy of its corpus, artifacts in its own folder.
run_target() {
  local name="$1" dir="$runs/$1"
  mkdir -p "$dir/corpus" "$dir/artifacts" "$dir/tmp"
  cp -R "$root/fuzz/corpus/$name/." "$dir/corpus/"
  local status=0
  # The tests' leak suppressions (libraries that keep their start-up
  # allocations for the life of the process, fontconfig among them).
  (cd "$dir" && TMPDIR="$dir/tmp" ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1" \
    LSAN_OPTIONS="suppressions=$root/core/tests/support/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$dir/artifacts/" corpus > "$dir/log.txt" 2>&1) || status=$?
  echo "$status" > "$dir/status"
}

started=$(date +%s)
running=0
for name in "${targets[@]}"; do
  if [ ! -x "$build/fuzz/fuzz_$name" ]; then
    echo "fuzz.sh: no fuzz target fuzz_$name for fuzz/corpus/$name" >&2
    exit 1
  fi
  run_target "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

failed=0
for name in "${targets[@]}"; do
  dir="$runs/$name"
  status="$(cat "$dir/status" 2>/dev/null || echo missing)"
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log.txt" | tail -1)"
  artifacts=("$dir"/artifacts/*)
  if [ "$status" != 0 ] || [ -e "${artifacts[0]}" ]; then
    failed=$((failed + 1))
    echo "fuzz: $name FAILED (exit status $status)"
    for artifact in "${artifacts[@]}"; do
      [ -e "$artifact" ] && echo "  reproducer: $artifact"
    done
    echo "  output ($dir/log.txt), last lines:"
    grep -v -E '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse|INITED)' "$dir/log.txt" | tail -n 80 | sed 's/^/    /'
  else
    echo "fuzz: $name ok, ${execs:-?} inputs in ${seconds} s, corpus $(ls "$dir/corpus" | wc -l) files"
  fi
done
echo "fuzz: ${#targets[@]} targets, $((${#targets[@]} - failed)) without faults, $(( $(date +%s) - started )) s"
if [ "$failed" -ne 0 ]; then
  echo "fuzz: reproduce a fault with $build/fuzz/fuzz_<target> <reproducer>"
  exit 1
fi
