#!/usr/bin/env bash
# Sets up, builds and runs the engine in the desktop host, headless: start-up,
# a few seconds of loop steps with scripted touches and keys, a frame written
# to build/run/frame.png, shutdown. Extra arguments go to the runner
# (--seconds S, --width W, --height H, --png FILE).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=build/release
mkdir -p build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithAsserts -DKAVRO_HOST=ON >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 1; }
if ! cmake --build "$build" --target kavro_d kavro_hostgl kavro_host_classes -j "$(nproc)" >"$build.build.log" 2>&1; then
  grep -vE '^\[[0-9]+/[0-9]+\]' "$build.build.log" | tail -100
  echo "run: the build failed (full log: $build.build.log)" >&2
  exit 1
fi
java_home=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}
java=java
[ -x "$java_home/bin/java" ] && java="$java_home/bin/java"
exec "$java" -Djava.awt.headless=true -cp "$build/host/classes" com.ruk.host.Runner \
  --engine "$build/libkavro_d.so" --gl "$build/host/libkavro_hostgl.so" --out build/run --seconds 3 "$@"
