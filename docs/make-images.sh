#!/usr/bin/env bash
# Makes the README's pictures with the toys themselves: a GIF of each toy under --tilt demo (headless,
# ten seconds) and a screenshot of each toy's window (under a private Xvfb, captured with xwd).
#   docs/make-images.sh [BUILD_DIR]     (default build/host; build the toys first)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/host}
tmp=$(mktemp -d)
source "$here/../tools/xvfb.sh"
trap 'xvfb_stop; rm -rf "$tmp"' EXIT
mapfile -t toys < <("$here/../tools/toys.sh" "$build")
for toy in "${toys[@]}"; do
  "$build/$toy/$toy" --headless --seed 7 --frames 588 --tilt demo --gif "$here/$toy-demo.gif"
  echo "wrote $here/$toy-demo.gif"
done

xvfb_start || { echo "Xvfb could not start: $xvfb_error" >&2; exit 1; }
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
