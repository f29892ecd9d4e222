#!/usr/bin/env bash
# Sets up, builds and runs every test: the unit tests in the optimised build,
# again under AddressSanitizer + UndefinedBehaviorSanitizer with every fuzz
# target for a bounded time, the threaded tests under ThreadSanitizer, the
# sample world in a desktop window under Xvfb, and ends with CTest's summary
# of the optimised build's unit tests. JOBS=N sets the number of parallel
# build and test jobs (default: every core). SWEEP_FULL=1 also runs every
# allocation failure sweep to its last point under the sanitizers (the
# "sweep-full" tests; long).
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
case $jobs in
  ''|*[!0-9]*|0) echo "test: JOBS must be a whole number above 0, not '$jobs'" >&2; exit 2 ;;
esac
scripts/setup.sh || exit 1
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
clang=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
status=0

configure_and_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; return 1; }
  if ! cmake --build "$dir" -j "$jobs" >"$dir.build.log" 2>&1; then
    grep -vE '^\[[0-9]+/[0-9]+\]' "$dir.build.log" | tail -100
    echo "build of $dir failed (full log: $dir.build.log)"
    return 1
  fi
  grep -E 'warning:' "$dir.build.log" | sort -u || true
}
echo "== Layers: every include against cmake/layers.txt (direct dependencies only)"
python3 scripts/check_layers.py --strict || exit 1
python3 tests/scripts/check_layers_test.py -q || exit 1
echo "== Services: no slot filled outside the one install"
python3 scripts/check_services.py || exit 1
mkdir -p build
# Warnings are errors in the optimised build; the sanitizer builds show them.
configure_and_build build/release -DCMAKE_BUILD_TYPE=RelWithAsserts -DKAVRO_WERROR=ON || exit 1
configure_and_build build/asan -DCMAKE_BUILD_TYPE=RelWithAsserts "${clang[@]}" \
  -DKAVRO_SANITIZE=ON -DKAVRO_FUZZ=ON -DKAVRO_BENCH=OFF -DKAVRO_HOST=OFF || exit 1
configure_and_build build/tsan -DCMAKE_BUILD_TYPE=RelWithAsserts "${clang[@]}" \
  -DKAVRO_TSAN=ON -DKAVRO_BENCH=OFF -DKAVRO_HOST=OFF || exit 1
# The shipped build (checks off) that run.sh plays and bench.sh measures:
# built here so that it stays free of warnings too.
. scripts/shipped.sh
configure_and_build "$shipped_build" "${shipped_flags[@]}" || exit 1

echo "== ThreadSanitizer: threaded tests"
(cd build/tsan && ctest -L tsan -j "$jobs" --output-on-failure --no-tests=ignore) || status=1
echo "== AddressSanitizer + UBSan: unit tests and fuzz targets"
(cd build/asan && ctest -LE noasan -j "$jobs" --output-on-failure) || status=1
if [ "${SWEEP_FULL:-0}" = 1 ]; then
  echo "== AddressSanitizer + UBSan: every point of every allocation failure sweep"
  (cd build/asan && KAVRO_SWEEP_FULL=1 ctest -L sweep-full -j "$jobs" --output-on-failure) || status=1
fi
echo "== Desktop window: the sample world with --window under Xvfb, probed by a screenshot"
JOBS=$jobs bash scripts/window_probe.sh || status=1
echo "== Optimised build: unit tests"
(cd build/release && ctest -j "$jobs" --output-on-failure) || status=1
exit $status
