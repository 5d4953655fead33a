#!/usr/bin/env bash
# Going back in a real window under its own Xvfb, with xdotool: paused, Backspace steps back one frame a
# tap and rewinds held (gently at first), `.` held plays the recording on; the title and the strip's bar say
# where; Home and End go to the ends; resuming behind the end branches, u undoes and redoes a branch, and
# quitting behind it ends the session at the frame shown. The session
# recorded, the dump, the GIF and the window's last picture then agree with a headless replay of it. A run
# killed after a branch leaves a session that replays.
#   rewind_window.sh LCDCHECK.py TOY...
set -u
frame=$("$(dirname "$0")/../../tools/hardware.sh" frame-bytes)  # one mode-13 frame's bytes, a dump's unit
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

# The sum of a GIF's frame delays, in milliseconds.
gif_ms() {
  python3 - "$1" <<'PY'
import sys
d = open(sys.argv[1], "rb").read()
i = 13 + (3 << ((d[10] & 7) + 1) if d[10] & 0x80 else 0)
cs = 0
def blocks(i):
    while d[i]: i += d[i] + 1
    return i + 1
while d[i] != 0x3B:
    if d[i] == 0x21:
        if d[i + 1] == 0xF9: cs += d[i + 4] | d[i + 5] << 8
        i = blocks(i + 2)
    else:
        flags = d[i + 9]; i += 10
        if flags & 0x80: i += 3 << ((flags & 7) + 1)
        i = blocks(i + 1)
print(cs * 10)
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
  # Held, the rewind starts gently and speeds up: a third of a second goes back a few frames, a second
  # over a hundred (a frame a frame time after 0.15 s, rising to four by 0.95 s).
  xdotool keydown BackSpace; sleep 0.3; xdotool keyup BackSpace; sleep 0.3
  read -r g n <<<"$(where "$wid")"
  (( (end - 4) - g >= 2 && (end - 4) - g <= 20 )) || bad "$toy: a 0.3 s hold of Backspace went from $((end - 4)) to $g"
  xdotool keydown BackSpace; sleep 1.0; xdotool keyup BackSpace; sleep 0.3
  read -r r n <<<"$(where "$wid")"
  want=$(( g - 100 )); ((want < 0)) && want=0
  ((r <= want)) || bad "$toy: a second's rewind went from $g to $r (want $want or less)"
  # Held, . plays the recording on, the same way, and changes nothing of it.
  xdotool keydown period; sleep 1.0; xdotool keyup period; sleep 0.3
  read -r o n <<<"$(where "$wid")"
  (( o >= r + 100 || o == end - 1 )) && [[ $n == "$end" ]] || bad "$toy: a second's hold of . went from $r to $o of $n"
  xdotool keydown BackSpace; sleep 1.0; xdotool keyup BackSpace; sleep 0.3
  read -r r n <<<"$(where "$wid")"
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
  cmp -s -n $((60 * frame)) "$tmp/$toy-from.bin" "$tmp/$toy-replay.bin" || bad "$toy: --from 60 changed the first 60 frames"
  (( $(stat -c %s "$tmp/$toy-from.bin") > 60 * frame )) || bad "$toy: nothing ran live after --from 60"
  # Killed outright after a branch: the session's file (still under its temporary name) replays, and holds
  # what was played up to about a second before.
  mkdir -p "$tmp/shots-$toy"
  "$bin" --seed 9 --scale 2 --tilt demo --record-session "$tmp/$toy-kill.txt" --shots "$tmp/shots-$toy" \
    >"$tmp/$toy-kill.log" 2>&1 &
  pid=$!
  wid=$(timeout 20 xdotool search --sync --onlyvisible --name "^$toy" | head -n 1)
  xdotool windowfocus --sync "$wid" 2>/dev/null
  sleep 2.5; xdotool key p; sleep 0.3
  read -r at end <<<"$(where "$wid")"
  # An F3 recording of a rewind plays it as long as it was shown (the pause around it is no time).
  xdotool key F3; sleep 0.3
  t0=$(date +%s%N); xdotool keydown BackSpace; sleep 0.9; xdotool keyup BackSpace; t1=$(date +%s%N)
  sleep 0.3; xdotool key F3; sleep 0.5
  shot=$(ls "$tmp/shots-$toy"/*.gif 2>/dev/null | head -n 1)
  if [[ -z $shot ]]; then
    bad "$toy: no F3 GIF: $(cat "$tmp/$toy-kill.log")"
  else
    ms=$(gif_ms "$shot"); held=$(( (t1 - t0) / 1000000 ))
    echo "     $toy: a $held ms rewind lasts $ms ms in the F3 GIF"
    (( ms >= held * 7 / 10 && ms <= held * 12 / 10 )) || bad "$toy: a ${held} ms rewind lasts $ms ms in the F3 GIF"
  fi
  xdotool key End; sleep 0.3
  xdotool key Home; sleep 0.2; xdotool key p; sleep 1.5; xdotool key p; sleep 0.3
  read -r at2 end2 <<<"$(where "$wid")"
  # u puts the future the branch dropped back, session file included; again, the branch is back.
  partial=$(ls "$tmp/$toy-kill.txt".*partial* 2>/dev/null | head -n 1)
  xdotool key u
  read -r u1 n1 <<<"$(await "$wid" $((end - 1)) "$end")"
  [[ $u1 == $((end - 1)) && $n1 == "$end" ]] || bad "$toy: u after a branch at 1 shows $u1 of $n1 (want $((end - 1)) of $end)"
  uframes=$(sed -nE '1s/.*frames=([0-9]+).*/\1/p' "$partial" 2>/dev/null)
  [[ $uframes == "$end" ]] || bad "$toy: after u the session's file holds ${uframes:-no} frames of $end"
  xdotool key u
  read -r u2 n2 <<<"$(await "$wid" $((end2 - 1)) "$end2")"
  [[ $u2 == $((end2 - 1)) && $n2 == "$end2" ]] || bad "$toy: u again shows $u2 of $n2 (want $((end2 - 1)) of $end2)"
  kill -9 $pid; wait $pid 2>/dev/null
  kframes=$(sed -nE '1s/.*frames=([0-9]+).*/\1/p' "$partial" 2>/dev/null)
  if [[ -z $kframes || -z ${end2:-} ]]; then
    bad "$toy: killed after a branch: no session (${partial:-no file}), title at ${end2:-?}"
  elif ((kframes > end2 || kframes + 60 < end2)); then
    bad "$toy: killed at frame $end2 after a branch at 1 (from $end): the session holds $kframes frames"
  elif ! "$bin" --headless --script "$partial" >"$tmp/$toy-kill-replay.log" 2>&1; then
    bad "$toy: the session killed after a branch does not replay: $(cat "$tmp/$toy-kill-replay.log")"
  fi
  # Killed at other moments, before a branch and after one: the session replays, and claims no frame that
  # can not have been played since (the window runs at most 59 frames a second).
  for plan in "none 1.2" "branch 0.2" "branch 0.7" "branch 1.3"; do
    read -r what after <<<"$plan"
    t0=$(date +%s%N)
    "$bin" --seed 4 --scale 2 --tilt demo --record-session "$tmp/$toy-k.txt" >"$tmp/$toy-k.log" 2>&1 &
    pid=$!
    disown $pid  # killed below: no word from the shell about it
    wid=$(timeout 20 xdotool search --sync --onlyvisible --name "^$toy" | head -n 1)
    xdotool windowfocus --sync "$wid" 2>/dev/null
    if [[ $what == branch ]]; then
      sleep 2; xdotool key p; sleep 0.2; xdotool key Home; sleep 0.2
      t0=$(date +%s%N); xdotool key p
    fi
    sleep "$after"; kill -9 $pid; t1=$(date +%s%N)
    for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    partial=$(ls "$tmp/$toy-k.txt".*partial* 2>/dev/null | head -n 1)
    kframes=$(sed -nE '1s/.*frames=([0-9]+).*/\1/p' "$partial" 2>/dev/null)
    most=$(( (t1 - t0) * 59 / 1000000000 + 2 ))
    if [[ -z $kframes ]]; then
      bad "$toy: killed $after s after $what: no session"
    elif ((kframes > most)); then
      bad "$toy: killed $after s after $what: the session claims $kframes frames, at most $most were played"
    elif ! "$bin" --headless --script "$partial" >"$tmp/$toy-k-replay.log" 2>&1; then
      bad "$toy: killed $after s after $what: the session does not replay: $(cat "$tmp/$toy-k-replay.log")"
    fi
    rm -f "$partial"
  done
  [[ $fail == 0 ]] && echo "ok   $toy: back $((end - 1 - r)) frames, branched at $((s + 1)), $frames frames replayed alike"
done
exit $fail
