#!/usr/bin/env bash
# Makes the README's pictures with the toys themselves: a GIF of each toy under --tilt demo (headless,
# ten seconds) and a screenshot of each toy's window (under a private Xvfb, captured with xwd).
#   docs/make-images.sh [BUILD_DIR]     (default build/host; build the toys first)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/host}
tmp=$(mktemp -d)
xvfb=
trap '[[ -n $xvfb ]] && kill $xvfb 2>/dev/null; rm -rf "$tmp"' EXIT
mapfile -t toys < <("$here/../tools/toys.sh" "$build")
for toy in "${toys[@]}"; do
  "$build/$toy/$toy" --headless --seed 7 --frames 588 --tilt demo --gif "$here/$toy-demo.gif"
  echo "wrote $here/$toy-demo.gif"
done

exec 3>"$tmp/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [[ -s $tmp/display ]] && break; sleep 0.1; done
export DISPLAY=:$(head -n 1 "$tmp/display")
for toy in "${toys[@]}"; do
  "$build/$toy/$toy" --seed 7 --scale 2 --tilt demo >/dev/null &
  pid=$!
  wid=$(xdotool search --sync --onlyvisible --name "^$toy" | head -n 1)
  sleep 4   # the demo board has turned the sand a quarter of the way round
  xdotool windowfocus --sync "$wid"
  xdotool key p
  sleep 0.3
  xwd -id "$wid" -silent >"$tmp/$toy.xwd"
  xdotool key Escape
  wait $pid
  python3 "$here/../tests/desktop/lcdcheck.py" png "$tmp/$toy.xwd" "$here/$toy-window.png"
  echo "wrote $here/$toy-window.png"
done
