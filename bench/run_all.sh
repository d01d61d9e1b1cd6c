#!/usr/bin/env bash
# Runs every benchmark and prints one table of its comparisons:
#   bench/run_all.sh [build dir of the benchmarks] [benchmark...]
# The build dir defaults to build/release/bench; naming benchmarks runs only
# those. Each benchmark prints its own report (kept in <log dir>/<name>.log)
# and one line per comparison,
#   RATIO <bench> <case> <peer> <ratio> <goal-op> <goal>
# which this script collects, terminal escapes stripped first (Google
# Benchmark may colour its report even into a file). A benchmark that exits
# non-zero (its two sides disagreed, or it could not run) shows as FAILED
# with its last error line, one that prints no RATIO line as
# FAILED(no_summary_line), and the script then exits non-zero. Every row is
# printed, goals missed as well as met; the header gives the load average
# before and after the run, since ratios taken on a loaded machine are only
# trustworthy when the two sides were interleaved.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build/release/bench}"
shift || true
if [[ ! -d "$dir" ]]; then
  echo "run_all.sh: no benchmark folder $dir (build the kivo_bench_* targets first)" >&2
  exit 2
fi
logs="${KIVO_BENCH_LOGS:-$(mktemp -d /tmp/kivo-bench.XXXXXX)}"
mkdir -p "$logs"

names=("$@")
if [[ ${#names[@]} -eq 0 ]]; then
  for exe in "$dir"/kivo_bench_*; do
    [[ -x "$exe" && -f "$exe" ]] && names+=("$(basename "$exe")")
  done
fi

# Google Benchmark programs read their flags from the environment too: no
# colour, and the repetitions of all cases in random order, also for a
# program that does not ask for it itself.
export BENCHMARK_COLOR=false
export BENCHMARK_ENABLE_RANDOM_INTERLEAVING=true

rows="$logs/rows.txt"
: > "$rows"
failed=0
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
started=$(date -u +%H:%M:%S)
for name in "${names[@]}"; do
  exe="$dir/$name"
  if [[ ! -x "$exe" ]]; then
    echo "$name - - - - FAILED(not_built)" >> "$rows"
    failed=1
    continue
  fi
  echo "running $name ..." >&2
  "$exe" > "$logs/$name.log" 2> "$logs/$name.err"
  status=$?
  sed -E 's/\x1b\[[0-9;?]*[A-Za-z]//g; s/\r//g' "$logs/$name.log" > "$logs/$name.txt"
  grep '^RATIO ' "$logs/$name.txt" | while read -r _ bench case peer ratio op goal; do
    met="-"
    shown="-"
    if [[ "$op" != "-" ]]; then
      shown="$op$goal"
      met=$(awk -v r="$ratio" -v o="$op" -v g="$goal" 'BEGIN {
        m = (o == "<=" && r + 0 <= g + 0) || (o == "<" && r + 0 < g + 0) ||
            (o == ">=" && r + 0 >= g + 0) || (o == ">" && r + 0 > g + 0)
        print (m ? "yes" : "NO") }')
    fi
    echo "$bench $case $peer $ratio $shown $met" >> "$rows"
  done
  if [[ $status -ne 0 ]]; then
    why=$(grep -v '^$' "$logs/$name.err" | tail -n 1 | tr -s ' \t' '_')
    [[ -n "$why" ]] || why=$(grep -v '^$' "$logs/$name.txt" | tail -n 1 | tr -s ' \t' '_')
    echo "$name - - - - FAILED(exit_$status):${why:-no_message}" >> "$rows"
    failed=1
  elif ! grep -q '^RATIO ' "$logs/$name.txt"; then
    echo "$name - - - - FAILED(no_summary_line)" >> "$rows"
    failed=1
  fi
done

echo
echo "started $started UTC, load average $load_before; ended $(date -u +%H:%M:%S) UTC, load average" \
  "$(cut -d' ' -f1-3 /proc/loadavg); $(nproc) processors"
missed=$(awk '$6 == "NO"' "$rows" | wc -l)
echo "$(wc -l < "$rows") rows, $missed goals missed"
{
  echo "benchmark case peer ratio goal met"
  cat "$rows"
} | column -t
echo
echo "ratio: ours / the peer's, of medians; a figure without a peer is in the unit its case names."
echo "each benchmark's own report: $logs/<name>.log (escapes stripped: <name>.txt)"
exit $failed
