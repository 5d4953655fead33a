#!/usr/bin/env bash
# Makes the README's picture of --tilt phone: tiltsand's window (under a private Xvfb, captured with
# xwd) while it waits for a phone, the phone page's QR code and address over the picture.
#   docs/make-phone-image.sh [BUILD_DIR]     (default build/host; build the toys first)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/host}
tmp=$(mktemp -d)
source "$here/../tools/xvfb.sh"
trap 'xvfb_stop; rm -rf "$tmp"' EXIT
xvfb_start || { echo "Xvfb could not start: $xvfb_error" >&2; exit 1; }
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
