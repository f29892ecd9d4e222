#!/usr/bin/env bash
# Sets up, builds and plays the sample world in the desktop host, headless,
# against the loopback game server: start-up, a few seconds of loop steps
# with scripted touches and keys, frames written as PNGs with a contact
# sheet, shutdown, and a summary. Options: run.sh --help.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release
out=build/run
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
cmake --build "$build" --target kavro_d kavro_hostgl gameserver kavro_sample_world -j "$(nproc)" \
  >"$build.build.log" 2>&1 || fail_build "$build.build.log"

mkdir -p "$out"
rm -f "$out"/frame-*.png "$out/contact.png" "$out/segments.txt" "$out/engine.log" "$out/gameserver.log"

# The loopback game server on an ephemeral port of 127.0.0.1; it serves the
# sample world's map package and stops by itself once no client has come
# for a few seconds.
"$build/tools/gameserver" --files "$build/sample/server" --record "$out/segments.txt" --idle-ms 3000 \
  >"$out/gameserver.log" 2>&1 &
server=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's/^gameserver: listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$out/gameserver.log")
  [ -n "$port" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  cat "$out/gameserver.log" >&2
  kill "$server" 2>/dev/null || true
  echo "run: the loopback game server did not start" >&2
  exit 1
fi

status=0
"${runner[@]}" --engine "$build/libkavro_d.so" --gl "$build/host/libkavro_hostgl.so" --out "$out" \
  --world "$build/sample/sampleworld.apk" --server-port "$port" "$@" 2>"$out/engine.log" || status=$?

# The server ends by itself after its idle time; one that does not is stopped.
for _ in $(seq 100); do
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$server" 2>/dev/null; then
  kill "$server" 2>/dev/null || true
  echo "  (the game server had to be stopped)"
fi
wait "$server" 2>/dev/null || true

segment_name() {
  case "$1" in
    0) echo "exit" ;; 6) echo "NPC message" ;; 71) echo "heartbeat" ;; 72) echo "server time" ;; 73) echo "resource points request" ;;
    74) echo "resource points" ;; 827) echo "castles request" ;; 98) echo "resource parts request" ;;
    99) echo "resource part" ;; 100) echo "resource request" ;; 101) echo "whole resource" ;;
    2000) echo "version sync" ;; 30003) echo "session key" ;; 65535) echo "error" ;;
    1001) echo "script: connected" ;; 1002) echo "script: world open" ;; 1003) echo "script: map loaded" ;;
    1006) echo "script: touch" ;;
    1007) echo "script: walk" ;; 1010) echo "script: outside map" ;; -1) echo "bytes that are no whole frame" ;; *) echo "type $1" ;;
  esac
}
by_type() {
  awk -v kind="$1" '$1 == kind { n[$2]++ } END { for (t in n) print t, n[t] }' "$out/segments.txt" 2>/dev/null |
    sort -n | while read -r type count; do
      printf '    %6d x %-6s %s\n' "$count" "$type" "$(segment_name "$type")"
    done
}
echo "game server (127.0.0.1:$port, its record in $out/segments.txt)"
echo "  segments the engine sent, by type:"
by_type received
echo "  segments the engine received, by type:"
by_type sent
# Engine log lines: tag, priority letter, date, time, process, thread, text.
echo "engine log ($out/engine.log)"
requests=$(awk '$1 == "received" && ($2 == 100 || $2 == 98)' "$out/segments.txt" 2>/dev/null | wc -l)
answers=$(awk '$1 == "sent" && ($2 == 101 || $2 == 99)' "$out/segments.txt" 2>/dev/null | wc -l)
echo "  resources: $requests requested from the server, $answers whole files or parts received;" \
  "$(grep -c 'cannot location' "$out/engine.log" || true) names not in the package"
echo "  programs: the world's scripts note what ran in the host's summary above (sampleStage)"
errors=$(grep -E ' [EF] [0-9]{2}-[0-9]{2} [0-9:.]+ ' "$out/engine.log" | head -20 || true)
if [ -n "$errors" ]; then
  echo "  error lines:"
  printf '%s\n' "$errors" | sed 's/^/    /'
else
  echo "  error lines: none"
fi
exit "$status"
