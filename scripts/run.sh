#!/usr/bin/env bash
# Sets up, builds and runs the engine in the desktop host, headless: start-up,
# a few seconds of loop steps with scripted touches and keys, a frame written
# as a PNG, shutdown, and a summary. Options: run.sh --help.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release
java_home=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}
java=java
[ -x "$java_home/bin/java" ] && java="$java_home/bin/java"

fail_build() {
  grep -vE '^\[[0-9]+/[0-9]+\]' "$1" | tail -100
  echo "run: the build failed (full log: $1)" >&2
  exit 1
}

scripts/setup.sh
mkdir -p build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithAsserts -DKAVRO_HOST=ON >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; echo "run: configuring the build failed" >&2; exit 1; }
# The host's classes first (quick): they check the options before the engine
# itself is built, so a mistyped option costs no build.
cmake --build "$build" --target kavro_host_classes >"$build.build.log" 2>&1 || fail_build "$build.build.log"
runner=("$java" -Djava.awt.headless=true -cp "$build/host/classes" com.ruk.host.Runner)
"${runner[@]}" --check "$@"
for a in "$@"; do
  if [ "$a" = --help ] || [ "$a" = -h ]; then
    exec "${runner[@]}" --help
  fi
done
cmake --build "$build" --target kavro_d kavro_hostgl -j "$(nproc)" >"$build.build.log" 2>&1 || fail_build "$build.build.log"
exec "${runner[@]}" --engine "$build/libkavro_d.so" --gl "$build/host/libkavro_hostgl.so" --out build/run "$@"
