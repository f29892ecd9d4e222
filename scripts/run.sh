#!/usr/bin/env bash
# Sets up, builds and plays the sample world in the desktop host, headless,
# against the loopback game server: start-up, a few seconds of loop steps
# with scripted touches and keys, frames written as PNGs with a contact
# sheet, shutdown, and a summary that ends with "run: success" only when
# the player saw the whole story. Options: run.sh --help; JOBS=N sets the
# parallel build jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
case $jobs in
  ''|*[!0-9]*|0) echo "run: JOBS must be a whole number above 0, not '$jobs'" >&2; exit 2 ;;
esac
. scripts/shipped.sh
build=$shipped_build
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
cmake -S . -B "$build" -G Ninja "${shipped_flags[@]}" >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; echo "run: configuring the build failed" >&2; exit 1; }
# The host's classes first (quick): they check the options before the engine
# itself is built, so a mistyped option costs no build.
cmake --build "$build" --target kavro_host_classes -j "$jobs" >"$build.build.log" 2>&1 || fail_build "$build.build.log"
# A desktop window (--window) needs the display; everything else runs headless.
headless=true
for a in "$@"; do
  [ "$a" = --window ] && headless=false
done
runner=("$java" -Djava.awt.headless=$headless -cp "$build/host/classes" com.ruk.host.Runner)
"${runner[@]}" --check "$@"
for a in "$@"; do
  if [ "$a" = --help ] || [ "$a" = -h ]; then
    exec "${runner[@]}" --help
  fi
done
cmake --build "$build" --target kavro_d kavro_hostgl gameserver kavro_sample_world -j "$jobs" \
  >"$build.build.log" 2>&1 || fail_build "$build.build.log"

mkdir -p "$out"
rm -f "$out"/frame-*.png "$out/frame.png" "$out/contact.png" "$out/run.gif" "$out/segments.txt" "$out/engine.log" \
  "$out/gameserver.log"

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
# The engine prints "JNI_OnLoad" when the JVM loads it; the summary leaves it out.
"${runner[@]}" --engine "$build/libkavro_d.so" --gl "$build/host/libkavro_hostgl.so" --out "$out" \
  --world "$build/sample/sampleworld.apk" --server-port "$port" "$@" 2>"$out/engine.log" \
  > >(grep --line-buffered -v '^JNI_OnLoad$' || true) || status=$?
wait $! 2>/dev/null || true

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
[ -f "$out/segments.txt" ] || : >"$out/segments.txt"

segment_name() {
  case "$1" in
    0) echo "exit" ;; 6) echo "NPC message" ;; 71) echo "heartbeat" ;; 72) echo "server time" ;; 73) echo "resource points request" ;;
    74) echo "resource points" ;; 827) echo "castles request" ;; 98) echo "resource parts request" ;;
    99) echo "resource part" ;; 100) echo "resource request" ;; 101) echo "whole resource" ;; 174) echo "quest event" ;;
    2000) echo "version sync" ;; 30003) echo "session key" ;; 65535) echo "error" ;;
    1001) echo "script: connected" ;; 1002) echo "script: world open" ;; 1003) echo "script: map loaded" ;;
    1006) echo "script: touch" ;; 1007) echo "script: walk" ;; 1008) echo "script: zoomed in" ;;
    1009) echo "script: zoomed back out" ;; 1010) echo "script: outside map" ;;
    1011) echo "script: resource point's information open" ;;
    -1) echo "bytes that are no whole frame" ;; *) echo "type $1" ;;
  esac
}
by_type() {
  local rows
  rows=$(awk -v kind="$1" '$1 == kind { n[$2]++ } END { for (t in n) print t, n[t] }' "$out/segments.txt" | sort -n)
  if [ -z "$rows" ]; then
    echo "    none"
    return
  fi
  printf '%s\n' "$rows" | while read -r type count; do
    printf '    %6d x %-6s %s\n' "$count" "$type" "$(segment_name "$type")"
  done
}
received() { awk -v t="$1" '$1 == "received" && $2 == t { n++ } END { print n + 0 }' "$out/segments.txt"; }
echo "game server (127.0.0.1:$port, its record in $out/segments.txt)"
echo "  segments the engine sent, by type:"
by_type received
echo "  segments the engine received, by type:"
by_type sent

# Engine log lines: tag, priority letter, date, time, process, thread, text.
echo "engine log ($out/engine.log)"
requests=$(awk '$1 == "received" && ($2 == 100 || $2 == 98)' "$out/segments.txt" | wc -l)
answers=$(awk '$1 == "sent" && ($2 == 101 || $2 == 99)' "$out/segments.txt" | wc -l)
missing=$(sed -n 's/.* cannot location to \(.*\)$/\1/p' "$out/engine.log" | sort -u | paste -sd ' ' -)
echo "  resources: $requests requested from the server, $answers whole files or parts received"
echo "  names not in the package: ${missing:-none}"
echo "    (\"cannot location to NAME\" is the package reader's own line: the engine looks in the package"
echo "    first; client.data and ui_loading.ruk are optional, map packages such as 1.pkg come from the server)"
echo "  \"m_isSuccess=0\" lines: a thread of the engine started (0 is the system's success code)"
errors=$(grep -E ' [EF] [0-9]{2}-[0-9]{2} [0-9:.]+ ' "$out/engine.log" |
  sed -E 's/^.* [EF] [0-9]{2}-[0-9]{2} [0-9:.]+ +[0-9]+ +[0-9]+ //' | sort | uniq -c | sed -E 's/^ *1 //' | head -20 || true)
if [ -n "$errors" ]; then
  echo "  error lines:"
  printf '%s\n' "$errors" | sed 's/^/    /'
else
  echo "  error lines: none"
fi

# The story's stages, each reported by the world's scripts as a segment of
# its own: what a player saw, in order.
stages=(
  "1001|connected to the game server"
  "1002|the world opened"
  "1003|the town's map loaded"
  "1007|the role walked to a touch"
  "1008|the town's map zoomed in"
  "1009|and back out"
  "1010|the outside map shown"
  "1011|a resource point's information opened"
)
seconds=3
while [ $# -gt 0 ]; do
  [ "$1" = --seconds ] && [ $# -ge 2 ] && seconds=$2
  shift
done
short=$(awk -v s="$seconds" 'BEGIN { print (s < 3) ? 1 : 0 }')
reached=()
missed=()
n=0
echo "story (a stage is reached when its segment reaches the server):"
for stage in "${stages[@]}"; do
  n=$((n + 1))
  type=${stage%%|*}
  what=${stage#*|}
  if [ "$(received "$type")" -gt 0 ]; then
    reached+=("$n")
    echo "  stage $n reached: $what ($type)"
  else
    missed+=("$n $what")
    echo "  stage $n not reached: $what ($type)"
  fi
done
why=()
if [ -n "$errors" ]; then
  why+=("engine error lines: $(printf '%s' "$errors" | paste -sd ';' - | sed 's/;/; /g')")
fi
if [ ${#missed[@]} -gt 0 ] && [ "$short" -eq 0 ]; then
  why+=("stages not reached: $(printf '%s; ' "${missed[@]}" | sed 's/; $//')")
fi
[ "$status" -eq 0 ] || why+=("the host reported a failure (see \"host:\" above)")
if [ ${#why[@]} -eq 0 ]; then
  if [ ${#missed[@]} -gt 0 ]; then
    echo "run: success: a short run of $seconds s reached stages ${reached[*]:-none} of ${#stages[@]}" \
      "(the whole story takes 3 s)"
  else
    echo "run: success: every stage of the story was reached"
  fi
  exit 0
fi
echo "run: FAILED: $(printf '%s; ' "${why[@]}" | sed 's/; $//')"
exit 1
