#!/usr/bin/env bash
# Plays the sample world with --window on a virtual X display and probes a
# screenshot of that display taken while the town is shown: the window must
# show the engine's frames (the HUD's band and the town's grass where the
# frame puts them), and the run must end with "run: success".
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1
mkdir -p build/run
number=${WINDOW_DISPLAY:-97}
display=":$number"
log=build/run/window-probe.log
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >build/run/xvfb.log 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null' EXIT
for _ in $(seq 100); do
  [ -S "/tmp/.X11-unix/X$number" ] && break
  sleep 0.1
done
[ -S "/tmp/.X11-unix/X$number" ] || { cat build/run/xvfb.log; echo "window probe: Xvfb did not start"; exit 1; }

rm -f build/run/frame-024.png build/run/screen.xwd
DISPLAY=$display bash scripts/run.sh --window --seconds 4 >"$log" 2>&1 &
run=$!
# Step 24 shows the town before the touch: the screenshot follows it.
for _ in $(seq 6000); do
  [ -f build/run/frame-024.png ] && break
  kill -0 "$run" 2>/dev/null || break
  sleep 0.1
done
sleep 0.2
xwd -root -silent -display "$display" >build/run/screen.xwd
wait "$run"
status=$?
tail -1 "$log"
if [ "$status" -ne 0 ] || ! tail -1 "$log" | grep -q '^run: success'; then
  cat "$log"
  echo "window probe: the run did not succeed"
  exit 1
fi
grep -q 'window: *the frames were shown live' "$log" || { cat "$log"; echo "window probe: no window"; exit 1; }
python3 - build/run/screen.xwd <<'EOF'
import struct, sys

data = open(sys.argv[1], 'rb').read()
fields = struct.unpack('>25I', data[:100])
header, width, height = fields[0], fields[4], fields[5]
byte_order, bits, stride = fields[7], fields[11], fields[12]
masks, colours = fields[14:17], fields[19]
if bits != 32:
    sys.exit('window probe: screenshot of %d bits a pixel, not 32' % bits)
pixels = data[header + colours * 12:]
order = '<I' if byte_order == 0 else '>I'


def rgb(x, y):
    v = struct.unpack_from(order, pixels, y * stride + x * 4)[0]
    out = []
    for m in masks:
        shift = (m & -m).bit_length() - 1
        out.append((v & m) >> shift)
    return tuple(out)


# The window stands at the screen's top left (no window manager): the HUD's
# band at (8, 8)-(208, 48), the town's grass round the view.
band = rgb(200, 44)
if band != (0x20, 0x28, 0x38):
    sys.exit('window probe: the HUD band shows %s' % (band,))
grass = 0
for y in range(0, 640, 8):
    for x in range(0, 960, 8):
        r, g, b = rgb(x, y)
        grass += g > r + 40 and g > b + 40
if grass < 0.3 * (960 // 8) * (640 // 8):
    sys.exit('window probe: only %d grass samples in the window' % grass)
print('window probe: the window showed the town (%d grass samples, the HUD band in place)' % grass)
EOF
