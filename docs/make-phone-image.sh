#!/usr/bin/env bash
# Makes the README's picture of --tilt phone: tiltsand's window (under a private Xvfb, captured with
# xwd) while it waits for a phone, the phone page's QR code and address over the picture.
#   docs/make-phone-image.sh [BUILD_DIR]     (default build/host; build the toys first)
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
# A certificate of the picture's own, so that the user's stays as it is.
XDG_CONFIG_HOME=$tmp/config "$build/tiltsand/tiltsand" --seed 7 --scale 3 --tilt phone --phone-port 0 >"$tmp/out.txt" &
pid=$!
wid=$(xdotool search --sync --onlyvisible --name "^tiltsand" | head -n 1)
sleep 2
xwd -id "$wid" -silent >"$tmp/window.xwd"
xdotool windowfocus --sync "$wid"
xdotool key Escape
wait $pid
python3 "$here/../tests/desktop/lcdcheck.py" png "$tmp/window.xwd" "$here/tiltsand-phone-window.png"
echo "wrote $here/tiltsand-phone-window.png"
