#!/bin/sh
# Runs the gallery as a real X11 window under Xvfb, reads it back from the screen and compares it
# with the offscreen rendering of the same gallery. Usage: x11_gallery.sh KESTREL_WIDGETS WORKDIR
set -eu
widgets=$1
work=$2
mkdir -p "$work"
command -v Xvfb >/dev/null || { echo "Xvfb is not installed (Debian package xvfb)"; exit 1; }
rm -f "$work/display" "$work/screen.png" "$work/offscreen.png"
# -displayfd picks a free display number and writes it once the server is ready.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  sleep 0.05
done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
display=":$(cat "$work/display")"
DISPLAY=$display QT_QPA_PLATFORM=xcb "$widgets" --grab-screen "$work/screen.png"
"$widgets" --screenshot "$work/offscreen.png"
"$widgets" compare "$work/screen.png" "$work/offscreen.png" --max-diff 0.002
