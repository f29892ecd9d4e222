#!/usr/bin/env bash
# Builds the benchmark programs in the shipped build (build/shipped, with
# the build's progress) and runs each (a progress line for each), then
# prints each of our figures beside the yardstick's from the same run and
# their ratio, from the median of REPS repetitions (default 3); JOBS=N sets
# the parallel build jobs (default: every core):
#   bench.sh [FILTER-REGEX]      e.g. bench.sh 'String|Resource'
set -euo pipefail
cd "$(dirname "$0")/.."
reps=${REPS:-3}
case $reps in
  ''|*[!0-9]*|0) echo "bench: REPS must be a whole number above 0, not '$reps'" >&2; exit 2 ;;
esac
jobs=${JOBS:-$(nproc)}
case $jobs in
  ''|*[!0-9]*|0) echo "bench: JOBS must be a whole number above 0, not '$jobs'" >&2; exit 2 ;;
esac
scripts/setup.sh
. scripts/shipped.sh
build=$shipped_build
mkdir -p build
echo "bench: building the benchmarks ($build)..."
cmake -S . -B "$build" -G Ninja "${shipped_flags[@]}" >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; echo "bench: configuring failed" >&2; exit 1; }
# Ninja's own progress, one overwritten line on a terminal; the whole log is kept.
progress() {
  if [ -t 1 ]; then
    while IFS= read -r line; do
      case $line in \[*/*\]*) printf '\r\033[Kbench: %.100s' "$line" ;; esac
    done
    printf '\r\033[K'
  else
    grep --line-buffered -E '^\[[0-9]+/[0-9]+\]' | awk '{ split(substr($1, 2), n, "/"); p = int(100 * n[1] / n[2]); if (p >= last + 10 || n[1] == n[2]) { printf "bench: built %d of %d\n", n[1], n[2]; fflush(); last = p } }'
  fi
}
set +e
cmake --build "$build" --target kavro_benchmarks -j "$jobs" 2>&1 | tee "$build.build.log" | progress
built=${PIPESTATUS[0]}
set -e
[ "$built" -eq 0 ] ||
  { grep -vE '^\[[0-9]+/[0-9]+\]' "$build.build.log" | tail -60; echo "bench: the build failed (full log: $build.build.log)" >&2; exit 1; }
mkdir -p build/bench-results
rm -f build/bench-results/*.json build/bench-results/*.json.log
filter=${1:-.}
programs=("$build"/bench/bench_*)
n=0
status=0
for b in "${programs[@]}"; do
  [ -x "$b" ] || continue
  n=$((n + 1))
  name=$(basename "$b")
  printf 'bench: [%d/%d] %s ...\n' "$n" "${#programs[@]}" "$name"
  start=$(date +%s)
  out="build/bench-results/$name.json"
  if ! "$b" --benchmark_filter="$filter" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
    --benchmark_format=json --benchmark_out_format=json --benchmark_out="$out" >/dev/null 2>"$out.log"; then
    echo "bench:        FAILED (see $out.log)" >&2
    status=1
  elif [ ! -s "$out" ]; then
    echo "bench:        nothing matched the filter"
    rm -f "$out"
  else
    printf 'bench:        done in %ds\n' "$(( $(date +%s) - start ))"
  fi
done
shopt -s nullglob
results=(build/bench-results/*.json)
if [ ${#results[@]} -eq 0 ]; then
  echo "bench: no benchmark matched '$filter'" >&2
  exit 1
fi
python3 tools/bench_report.py "${results[@]}"
exit $status
