#!/usr/bin/env bash
# Builds and runs every benchmark, then prints each of our figures beside the
# yardstick's from the same run and their ratio: bench.sh [FILTER-REGEX]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithAsserts >/dev/null
cmake --build build/release -j "$(nproc)" >/dev/null
mkdir -p build/bench-results
filter=${1:-.}
for b in build/release/bench/bench_*; do
  [ -x "$b" ] || continue
  name=$(basename "$b")
  "$b" --benchmark_filter="$filter" --benchmark_format=json --benchmark_out_format=json \
    --benchmark_out="build/bench-results/$name.json" >/dev/null
done
python3 tools/bench_report.py build/bench-results/*.json
