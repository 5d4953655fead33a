#!/usr/bin/env bash
# Makes docs/tiltsand-rewind.gif with the player's own F3 recording, under a private Xvfb driven by
# xdotool: four seconds of --tilt demo, Backspace held 0.7 s (the rewind, as the window showed it), then
# resumed from the frame it reached (a branch: the demo board has turned on meanwhile).
#   docs/make-rewind-gif.sh [BUILD_DIR]     (default build/host; build the toys first)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/host}
tmp=$(mktemp -d)
xvfb=
trap '[[ -n $xvfb ]] && kill $xvfb 2>/dev/null; rm -rf "$tmp"' EXIT
exec 3>"$tmp/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [[ -s $tmp/display ]] && break; sleep 0.1; done
export DISPLAY=:$(head -n 1 "$tmp/display")
"$build/tiltsand/tiltsand" --seed 7 --scale 1 --tilt demo --shots "$tmp" >/dev/null &
pid=$!
wid=$(xdotool search --sync --onlyvisible --name "^tiltsand" | head -n 1)
xdotool windowfocus --sync "$wid"
sleep 0.3
xdotool key F3; sleep 4          # the demo board turns the sand round
xdotool keydown BackSpace; sleep 0.7; xdotool keyup BackSpace; sleep 0.5
xdotool key p; sleep 2.5         # resumed there: a branch, the board now tilting elsewhere
xdotool key F3; sleep 0.3
xdotool key Escape
wait $pid
mv "$tmp"/tiltsand-*.gif "$here/tiltsand-rewind.gif"
echo "wrote $here/tiltsand-rewind.gif"
