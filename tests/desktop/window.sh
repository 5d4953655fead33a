#!/usr/bin/env bash
# The player in a real window under its own Xvfb: keys driven with xdotool, a session recorded, the window
# captured with xwd while paused. The recording replays headless to the same frames, the window's LCD area
# shows the last of them pixel for pixel at the integer scale, and after a resize the picture keeps an
# integer scale, centred. F5 (reset) starts the process over and keeps the window's place and size, the
# pause and the rate, and starts an F3 recording over. A failed F2 or F3 write is shown in the window.
#   window.sh LCDCHECK.py TOY...
set -u
frame=$("$(dirname "$0")/../../tools/hardware.sh" frame-bytes)  # one mode-13 frame's bytes, a dump's unit
check=$1; shift
here=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/lsan.supp"
for tool in Xvfb xdotool xwd; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed (tools/deps/desktop.txt lists it)"; exit 77; }
done
tmp=$(mktemp -d)
source "$here/../../tools/xvfb.sh"
cleanup() { xvfb_stop; rm -rf "$tmp"; }
trap cleanup EXIT
xvfb_start || { echo "SKIP: Xvfb could not start: $xvfb_error"; exit 77; }

# Waits on what the window shows rather than on the clock: a loaded machine may take its time.
# The title once it matches the pattern (the title is brought up to date at least twice a second).
title_is() { for _ in $(seq 200); do [[ $(xdotool getwindowname "$1" 2>/dev/null) =~ $2 ]] && return 0; sleep 0.05; done; return 1; }
playing() { title_is "$1" ' [1-9][0-9.]* fps'; }
# The frame shown while paused, from the title.
shown() { xdotool getwindowname "$1" | sed -nE 's/.* - frame ([0-9]+) of .*/\1/p'; }
# Whether window dump $2 shows at scale 3 from (20, 69) the picture that $1 shows at scale 2 from (0, 0).
same_picture() {
  python3 - "$check" "$1" "$2" <<'PY'
import importlib.util, sys
found = importlib.util.spec_from_file_location("lcdcheck", sys.argv[1]); m = importlib.util.module_from_spec(found)
found.loader.exec_module(m)
w1, h1, p1 = m.read_xwd(sys.argv[2]); w2, h2, p2 = m.read_xwd(sys.argv[3])
if w2 != 700: sys.exit(1)  # (its height may come out a pixel short)
sys.exit(any(p1(2 * x, 2 * y) != p2(20 + 3 * x, 69 + 3 * y) for y in range(0, 187, 3) for x in range(0, 220, 3)))
PY
}
# Until the player has ended (or 20 s have gone by).
ended() { timeout 20 tail --pid="$1" -s 0.05 -f /dev/null; ! kill -0 "$1" 2>/dev/null; }

fail=0
for bin in "$@"; do
  toy=$(basename "$bin")
  "$bin" --seed 11 --scale 2 --tilt demo --record-session "$tmp/$toy.txt" --dump "$tmp/$toy-window.bin" \
    --gif "$tmp/$toy-window.gif" \
    >"$tmp/$toy.log" 2>&1 &
  pid=$!
  wid=$(timeout 20 xdotool search --sync --onlyvisible --name "^$toy" | head -n 1)
  if [[ -z $wid ]]; then echo "FAIL $toy: no window appeared: $(cat "$tmp/$toy.log")"; fail=1; kill $pid; continue; fi
  xdotool windowfocus --sync "$wid" 2>/dev/null
  playing "$wid"
  # C (test mode), left held, B (scatter), C again, a quick tap of A and a held right: buttons and serial
  # lines from the demo board interleave.
  xdotool key c; sleep 0.3
  xdotool keydown Left; sleep 0.4; xdotool keyup Left
  xdotool key b; sleep 0.2
  xdotool keydown Right; sleep 0.3; xdotool keyup Right
  xdotool key c; sleep 0.3
  xdotool key a; sleep 0.2
  xdotool key p; title_is "$wid" ' - paused - frame [0-9]+ of '  # paused: the window holds the last frame
  # Two single frames, a while apart, each shown before the next key.
  for _ in 1 2; do
    at=$(shown "$wid"); sleep 0.3; xdotool key period; title_is "$wid" " - frame $((at + 1)) of "
  done
  xwd -id "$wid" -silent >"$tmp/$toy.xwd"
  xdotool windowsize --sync "$wid" 700 700
  # Captured once the window shows at its new size the picture it showed at scale 2 (checked against the
  # replay below).
  for _ in $(seq 100); do
    xwd -id "$wid" -silent >"$tmp/$toy-resized.xwd"
    same_picture "$tmp/$toy.xwd" "$tmp/$toy-resized.xwd" && break
    sleep 0.05
  done
  xdotool key Escape
  if ! ended $pid; then echo "FAIL $toy: Esc did not quit"; kill $pid; fail=1; continue; fi
  wait $pid || { echo "FAIL $toy: exited $?: $(cat "$tmp/$toy.log")"; fail=1; continue; }

  header=$(head -n 1 "$tmp/$toy.txt")
  [[ $header =~ ^#\ program=$toy\ seed=11\ frames=([0-9]+) ]] || { echo "FAIL $toy: header '$header'"; fail=1; continue; }
  frames=${BASH_REMATCH[1]}
  for want in "press c" "release left" "press b" "press right" "press a" " serial x"; do
    grep -q -- "$want" "$tmp/$toy.txt" || { echo "FAIL $toy: recording has no '$want'"; fail=1; }
  done
  "$bin" --headless --script "$tmp/$toy.txt" --dump "$tmp/$toy-replay.bin" --gif "$tmp/$toy-replay.gif" || { echo "FAIL $toy: replay"; fail=1; continue; }
  [[ $(stat -c %s "$tmp/$toy-replay.bin") == $((frames * frame)) ]] || { echo "FAIL $toy: replay length"; fail=1; }
  if ! cmp -s "$tmp/$toy-window.bin" "$tmp/$toy-replay.bin"; then
    echo "FAIL $toy: the headless replay differs from the window session: $(cmp "$tmp/$toy-window.bin" "$tmp/$toy-replay.bin")"
    fail=1
  fi
  # The GIF keeps the frames' own time: the pause and the steps' real gaps are not in it.
  cmp -s "$tmp/$toy-window.gif" "$tmp/$toy-replay.gif" || { echo "FAIL $toy: the window's GIF differs from the replay's"; fail=1; }
  why=$(python3 "$check" compare "$tmp/$toy.xwd" "$tmp/$toy-replay.bin" 2 0 0) || { echo "FAIL $toy: window: $why"; fail=1; }
  # 700x700 fits the 220x187 layout three times: a 660x561 picture centred at (20, 69).
  why=$(python3 "$check" compare "$tmp/$toy-resized.xwd" "$tmp/$toy-replay.bin" 3 20 69) \
    || { echo "FAIL $toy: resized window: $why"; fail=1; }
  [[ $fail == 0 ]] && echo "ok   $toy: $frames frames in the window, replayed headless identically, picture matches"
done

# F5: the same process runs again (exec) in a new window.
geometry() { xdotool getwindowgeometry --shell "$1" | grep -E '^(X|Y|WIDTH|HEIGHT)=' | tr '\n' ' '; }
for bin in "$@"; do
  toy=$(basename "$bin")
  mkdir -p "$tmp/shots-$toy"
  "$bin" --seed 5 --scale 2 --tilt demo --shots "$tmp/shots-$toy" >"$tmp/$toy-reset.log" 2>&1 &
  pid=$!
  wid=$(timeout 20 xdotool search --sync --onlyvisible --name "^$toy" | head -n 1)
  if [[ -z $wid ]]; then echo "FAIL $toy reset: no window appeared"; fail=1; kill $pid; continue; fi
  xdotool windowfocus --sync "$wid" 2>/dev/null
  xdotool windowmove --sync "$wid" 60 40; xdotool windowsize --sync "$wid" 500 450
  playing "$wid"
  xdotool key F3; title_is "$wid" ' - recording GIF'; sleep 1.2   # a second of GIF
  xdotool key p; title_is "$wid" ' - paused'
  before=$(geometry "$wid")
  xdotool key F5
  # The new window cannot be told by its id: the X server may hand the new connection the old one's ids.
  # The process has started over once the saved state is in its environment (its old window is gone by then).
  for _ in $(seq 100); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -q '^POKITTO_WINDOW_STATE=' && break; sleep 0.1
  done
  new=$(timeout 20 xdotool search --sync --onlyvisible --name "^$toy" | head -n 1)
  if [[ -z $new ]] || ! kill -0 $pid 2>/dev/null; then
    echo "FAIL $toy reset: no new window after F5: $(cat "$tmp/$toy-reset.log")"; fail=1; kill $pid 2>/dev/null; continue
  fi
  title_is "$new" ' [1-9][0-9.]* fps .* - paused'
  after=$(geometry "$new")
  [[ $before == "X=60 Y=40 WIDTH=500 HEIGHT=450 " ]] || { echo "FAIL $toy reset: window before F5 at '$before'"; fail=1; }
  [[ $after == "$before" ]] || { echo "FAIL $toy reset: window '$before' became '$after'"; fail=1; }
  title=$(xdotool getwindowname "$new")
  [[ $title == *" - paused"* ]] || { echo "FAIL $toy reset: not paused after F5: '$title'"; fail=1; }
  [[ $title =~ \ -\ ([0-9.]+)\ fps && ${BASH_REMATCH[1]} != 0.0 ]] || { echo "FAIL $toy reset: no rate after F5: '$title'"; fail=1; }
  xwd -id "$new" -silent >"$tmp/$toy-reset1.xwd"; sleep 0.4; xwd -id "$new" -silent >"$tmp/$toy-reset2.xwd"
  cmp -s "$tmp/$toy-reset1.xwd" "$tmp/$toy-reset2.xwd" || { echo "FAIL $toy reset: the picture moves after F5"; fail=1; }
  # The recording started over at F5, so this F3 stops it.
  [[ $title == *" - recording GIF"* && $(grep -c ': recording ' "$tmp/$toy-reset.log") == 2 ]] \
    || { echo "FAIL $toy reset: no F3 recording after F5: '$title'"; fail=1; }
  # F5 again, still paused: the recording, which holds only the frame the toy began on, goes on into the
  # next start rather than leaving a GIF of one frame; resumed, it records, and F3 stops it.
  xdotool windowfocus --sync "$new" 2>/dev/null
  xdotool key F5
  for _ in $(seq 400); do (( $(grep -c ': recording ' "$tmp/$toy-reset.log") >= 3 )) && break; sleep 0.05; done
  new=$(timeout 20 xdotool search --sync --onlyvisible --name "^$toy" | head -n 1)
  xdotool windowfocus --sync "$new" 2>/dev/null
  title_is "$new" ' - paused'
  xdotool key p; sleep 1   # a second of GIF
  xdotool key F3
  for _ in $(seq 400); do (( $(grep -c ': wrote ' "$tmp/$toy-reset.log") >= 2 )) && break; sleep 0.05; done
  xdotool key Escape
  if ! ended $pid; then echo "FAIL $toy reset: Esc did not quit"; kill $pid; fail=1; continue; fi
  wait $pid || { echo "FAIL $toy reset: exited $?: $(cat "$tmp/$toy-reset.log")"; fail=1; continue; }
  log=$(grep -E "^$toy: (recording|wrote) " "$tmp/$toy-reset.log" | sed -E 's/ \(F3 stops\)//; s/ \([0-9]+ frames\)//')
  mapfile -t gifs < <(ls "$tmp/shots-$toy")
  mapfile -t named < <(sed -E 's/^[a-z][a-z0-9_]*: (recording|wrote) //' <<<"$log")
  want="$toy: recording $tmp/shots-$toy/${gifs[0]:-?}
$toy: wrote $tmp/shots-$toy/${gifs[0]:-?}
$toy: recording ${named[2]:-?}
$toy: recording $tmp/shots-$toy/${gifs[1]:-?}
$toy: wrote $tmp/shots-$toy/${gifs[1]:-?}"
  if [[ ${#gifs[@]} != 2 || $log != "$want" ]]; then
    echo "FAIL $toy reset: F3 recordings: files ${gifs[*]}, log:"; echo "$log"; fail=1; continue
  fi
  for g in "${gifs[@]}"; do
    [[ $(head -c 6 "$tmp/shots-$toy/$g") == GIF89a && $(tail -c 1 "$tmp/shots-$toy/$g" | od -An -tx1) == " 3b" ]] \
      || { echo "FAIL $toy reset: $g is not a whole GIF"; fail=1; }
    frames=$(python3 -c 'import sys; print(open(sys.argv[1], "rb").read().count(b"\x21\xf9\x04"))' "$tmp/shots-$toy/$g")
    (( frames > 10 )) || { echo "FAIL $toy reset: $g holds $frames frames"; fail=1; }
  done
  [[ $fail == 0 ]] && echo "ok   $toy: F5 kept the window's place and size, the pause and the rate; the GIF started over, and went on through an F5 while paused"
done

# A failed F2 or F3 write is shown in the window (strip and title) for a few seconds, not only on stderr.
for bin in "$@"; do
  toy=$(basename "$bin")
  mkdir -p "$tmp/gone-$toy"
  "$bin" --seed 3 --scale 2 --shots "$tmp/gone-$toy" >"$tmp/$toy-fail.log" 2>&1 &
  pid=$!
  wid=$(timeout 20 xdotool search --sync --onlyvisible --name "^$toy" | head -n 1)
  if [[ -z $wid ]]; then echo "FAIL $toy failed write: no window appeared"; fail=1; kill $pid; continue; fi
  rmdir "$tmp/gone-$toy"  # checked at start-up, gone when the keys are pressed
  xdotool windowfocus --sync "$wid" 2>/dev/null
  for case in "F2|F2: PNG not saved: No such file or directory" "F3|F3: no GIF: No such file or directory"; do
    xdotool key "${case%%|*}"
    title_is "$wid" " - ${case#*|} - " || { echo "FAIL $toy failed ${case%%|*}: the window says '$(xdotool getwindowname "$wid")'"; fail=1; }
  done
  # Shown for about five seconds from the second one, then gone.
  shown_at=$SECONDS
  for _ in $(seq 200); do [[ $(xdotool getwindowname "$wid") != *"No such file"* ]] && break; sleep 0.05; done
  title=$(xdotool getwindowname "$wid")
  [[ $title != *"No such file"* ]] || { echo "FAIL $toy failed write: still shown after 10 s: '$title'"; fail=1; }
  (( SECONDS - shown_at >= 4 )) || { echo "FAIL $toy failed write: gone after $((SECONDS - shown_at)) s"; fail=1; }
  xdotool key Escape
  ended $pid || { echo "FAIL $toy failed write: Esc did not quit"; kill $pid; fail=1; }
  wait $pid
  [[ $(grep -c 'No such file' "$tmp/$toy-fail.log") == 2 ]] || { echo "FAIL $toy failed write: stderr: $(cat "$tmp/$toy-fail.log")"; fail=1; }
  [[ $fail == 0 ]] && echo "ok   $toy: failed F2 and F3 writes shown in the window for a few seconds"
done
exit $fail
