#!/usr/bin/env bash
# Going back in a real window under its own Xvfb, with xdotool: paused, Backspace steps back one frame a
# tap and rewinds held; the title and the strip's bar say where; Home and End go to the ends; resuming
# behind the end branches, and quitting behind it ends the session at the frame shown. The session
# recorded, the dump, the GIF and the window's last picture then agree with a headless replay of it.
#   rewind_window.sh LCDCHECK.py TOY...
set -u
check=$1; shift
here=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/../desktop/lsan.supp"
for tool in Xvfb xdotool xwd; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed (tools/deps/desktop.txt lists it)"; exit 77; }
done
tmp=$(mktemp -d)
source "$here/../../tools/xvfb.sh"
cleanup() { xvfb_stop; rm -rf "$tmp"; }
trap cleanup EXIT
xvfb_start || { echo "SKIP: Xvfb could not start: $xvfb_error"; exit 77; }

# "frame K of N" from the title, as "K N".
where() { xdotool getwindowname "$1" | sed -nE 's/.* - frame ([0-9]+) of ([0-9]+).*/\1 \2/p'; }
# The title once it says "K N" (a loaded machine may take a while), or what it says after three seconds.
await() {
  local got
  for _ in $(seq 30); do got=$(where "$1"); [[ $got == "$2 $3" ]] && break; sleep 0.1; done
  echo "$got"
}
# The bar along the strip's foot at scale 2: lit up to the mark, dark after it. Prints the mark's x.
bar() {
  python3 - "$check" "$1" <<'PY'
import importlib.util, sys
where = importlib.util.spec_from_file_location("lcdcheck", sys.argv[1]); m = importlib.util.module_from_spec(where)
where.loader.exec_module(m)
w, h, pixel = m.read_xwd(sys.argv[2])
y = (176 + 11 - 1) * 2  # the bar's lower row, at scale 2
row = [pixel(x, y) for x in range(0, 440, 2)]
mark = [i for i, c in enumerate(row) if c == (255, 255, 255)]
if not mark: sys.exit("no mark on the bar: %s" % sorted(set(row)))
lit = sum(1 for c in row if c == (0, 170, 200)); dark = sum(1 for c in row if c == (70, 70, 80))
print(mark[len(mark) // 2], lit, dark)
PY
}

fail=0
bad() { echo "FAIL $*"; fail=1; }
for bin in "$@"; do
  toy=$(basename "$bin")
  "$bin" --seed 5 --scale 2 --tilt demo --record-session "$tmp/$toy.txt" --dump "$tmp/$toy.bin" \
    --gif "$tmp/$toy.gif" >"$tmp/$toy.log" 2>&1 &
  pid=$!
  wid=$(timeout 20 xdotool search --sync --onlyvisible --name "^$toy" | head -n 1)
  if [[ -z $wid ]]; then bad "$toy: no window appeared: $(cat "$tmp/$toy.log")"; kill $pid; continue; fi
  xdotool windowfocus --sync "$wid" 2>/dev/null
  for _ in $(seq 200); do [[ $(xdotool getwindowname "$wid") =~ \ [1-9][0-9.]*\ fps ]] && break; sleep 0.05; done
  xdotool key c; sleep 4       # test mode: the grains pour one way for a while
  xdotool key p
  for _ in $(seq 200); do [[ -n $(where "$wid") ]] && break; sleep 0.05; done  # paused: the title names the frame
  read -r at end <<<"$(where "$wid")"
  [[ -n ${end:-} && $at == $((end - 1)) ]] || { bad "$toy: paused, the title says '$(xdotool getwindowname "$wid")'"; kill $pid; continue; }
  for _ in 1 2 3; do xdotool key BackSpace; sleep 0.2; done
  read -r k n <<<"$(await "$wid" $((end - 4)) "$end")"
  [[ $k == $((end - 4)) && $n == "$end" ]] || bad "$toy: three taps back from $at of $end show $k of $n"
  # Held for a second: at least four frames back for each frame time, after the first quarter second.
  xdotool keydown BackSpace; sleep 1.0; xdotool keyup BackSpace; sleep 0.3
  read -r r n <<<"$(where "$wid")"
  want=$(( (end - 4) - 4 * 40 )); ((want < 0)) && want=0
  ((r <= want)) || bad "$toy: a second's rewind went from $((end - 4)) to $r (want $want or less)"
  xwd -id "$wid" -silent >"$tmp/$toy-rewound.xwd"
  read -r mark lit dark <<<"$(bar "$tmp/$toy-rewound.xwd")" || bad "$toy: strip: $mark"
  ((mark == r * 219 / (end - 1) || mark == r * 219 / (end - 1) + 1)) || bad "$toy: the bar's mark at $mark for frame $r of $end"
  ((dark > 50)) || bad "$toy: the bar shows $dark dark pixels after frame $r of $end"
  xdotool key Home; sleep 0.3
  read -r h n <<<"$(await "$wid" 0 "$end")"; [[ $h == 0 ]] || bad "$toy: Home shows frame $h"
  xdotool key End; sleep 0.3
  read -r e n <<<"$(await "$wid" $((end - 1)) "$end")"; [[ $e == $((end - 1)) ]] || bad "$toy: End shows frame $e of $n"
  # A click on the bar, a third of the way along it.
  xdotool mousemove --window "$wid" $((73 * 2 + 1)) $(( (176 + 9) * 2 )) click 1; sleep 0.3
  read -r b n <<<"$(await "$wid" $((73 * (end - 1) / 219)) "$end")"
  [[ $b == $((73 * (end - 1) / 219)) ]] || bad "$toy: a click on the bar at 73 of 220 shows frame $b of $n"
  xdotool key period; sleep 0.3
  read -r s n <<<"$(await "$wid" $((b + 1)) "$end")"; [[ $s == $((b + 1)) && $n == "$end" ]] || bad "$toy: . from $b shows $s of $n"
  # A branch from frame s, then five frames back and quit: the session ends where the window showed it last.
  xdotool key p; sleep 0.8; xdotool key p; sleep 0.3
  sleep 0.3; read -r top total <<<"$(where "$wid")"
  for _ in 1 2 3 4 5; do xdotool key BackSpace; sleep 0.15; done
  read -r last total <<<"$(await "$wid" $((top - 5)) "$total")"
  xwd -id "$wid" -silent >"$tmp/$toy-last.xwd"
  xdotool key Escape
  timeout 20 tail --pid=$pid -s 0.05 -f /dev/null
  wait $pid || { bad "$toy: exited $?: $(cat "$tmp/$toy.log")"; continue; }
  frames=$(sed -nE '1s/.*frames=([0-9]+).*/\1/p' "$tmp/$toy.txt")
  [[ $frames == $((last + 1)) && $last == $((total - 6)) ]] || bad "$toy: recorded $frames frames; the window showed $last of $total"
  "$bin" --headless --script "$tmp/$toy.txt" --dump "$tmp/$toy-replay.bin" --gif "$tmp/$toy-replay.gif" >/dev/null ||
    { bad "$toy: replay"; continue; }
  cmp -s "$tmp/$toy.gif" "$tmp/$toy-replay.gif" || bad "$toy: the window's GIF differs from the replay's"
  cmp -s "$tmp/$toy.bin" "$tmp/$toy-replay.bin" || bad "$toy: the window's dump differs from the replay: $(cmp "$tmp/$toy.bin" "$tmp/$toy-replay.bin")"
  why=$(python3 "$check" compare "$tmp/$toy-last.xwd" "$tmp/$toy-replay.bin" 2 0 0) || bad "$toy: last picture: $why"
  # That session to frame 60 at full speed, then live in the window: the recording replays alike.
  "$bin" --scale 2 --tilt demo --script "$tmp/$toy.txt" --from 60 --record-session "$tmp/$toy-from.txt" \
    --dump "$tmp/$toy-from.bin" >"$tmp/$toy-from.log" 2>&1 &
  pid=$!
  wid=$(timeout 20 xdotool search --sync --onlyvisible --name "^$toy" | head -n 1)
  xdotool windowfocus --sync "$wid" 2>/dev/null; sleep 1; xdotool key Escape
  timeout 20 tail --pid=$pid -s 0.05 -f /dev/null
  kill -0 $pid 2>/dev/null && { bad "$toy: Esc did not end the --from run"; kill $pid; }
  wait $pid || bad "$toy: --from in the window: $(cat "$tmp/$toy-from.log")"
  grep -q "recorded" "$tmp/$toy-from.log" || bad "$toy: --from: $(cat "$tmp/$toy-from.log")"
  "$bin" --headless --script "$tmp/$toy-from.txt" --dump "$tmp/$toy-from-replay.bin" >/dev/null || bad "$toy: --from replay"
  cmp -s "$tmp/$toy-from.bin" "$tmp/$toy-from-replay.bin" || bad "$toy: the --from session replays otherwise"
  cmp -s -n $((60 * 9680)) "$tmp/$toy-from.bin" "$tmp/$toy-replay.bin" || bad "$toy: --from 60 changed the first 60 frames"
  (( $(stat -c %s "$tmp/$toy-from.bin") > 60 * 9680 )) || bad "$toy: nothing ran live after --from 60"
  [[ $fail == 0 ]] && echo "ok   $toy: back $((end - 1 - r)) frames, branched at $((s + 1)), $frames frames replayed alike"
done
exit $fail
