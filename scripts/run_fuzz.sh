#!/usr/bin/env bash
# Runs one fuzz target for a bounded time over a seed corpus made by our own
# generator: run_fuzz.sh FUZZER WORKDIR SECONDS [SEEDER]
set -euo pipefail
fuzzer=$1 work=$2 seconds=$3 seeder=${4:-}
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
if [ -n "$seeder" ]; then
  "$seeder" "$work/corpus"
fi
exec "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "$work/corpus"
