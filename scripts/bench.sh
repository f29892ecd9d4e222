#!/usr/bin/env bash
# Builds and runs every benchmark program (a progress line for each), then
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
mkdir -p build
echo "bench: building (build/release)..."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithAsserts >build/release.configure.log 2>&1 ||
  { cat build/release.configure.log; echo "bench: configuring failed" >&2; exit 1; }
cmake --build build/release -j "$jobs" >build/release.build.log 2>&1 ||
  { grep -vE '^\[[0-9]+/[0-9]+\]' build/release.build.log | tail -60; echo "bench: the build failed (full log: build/release.build.log)" >&2; exit 1; }
mkdir -p build/bench-results
rm -f build/bench-results/*.json build/bench-results/*.json.log
filter=${1:-.}
programs=(build/release/bench/bench_*)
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
