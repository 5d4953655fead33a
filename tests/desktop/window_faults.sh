#!/usr/bin/env bash
# Every way the window can go (destroyed by another client, its connection killed, the server gone or
# stopped as a stalled ssh -X is), and F5 where the window cannot come back at once: each case has a
# private Xvfb (with an auth cookie, so the player's connections can be refused while the test's go on),
# and the run must end as SIGTERM ends it, with its outputs whole and nothing left half-written, or come
# back.
#   window_faults.sh TOY [CASE-PATTERN]
set -u
bin=$(realpath "$1")
only=${2:-.}
toy=$(basename "$bin")
here=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/lsan.supp"
for tool in Xvfb xdotool; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed (tools/deps/desktop.txt lists it)"; exit 77; }
done
tmp=$(mktemp -d)
source "$here/../../tools/xvfb.sh"
pid=
cleanup() { [[ -n $pid ]] && kill -9 "$pid" 2>/dev/null; xvfb_stop; rm -rf "$tmp"; }
trap cleanup EXIT

# One cookie for the server and the test's own clients; the player's file holds it, or nothing (refused).
auth() {  # auth FILE [COOKIE-HEX]: an Xauthority file for any display, with that cookie or none
  python3 - "$@" <<'PY'
import struct, sys
f = lambda b: struct.pack(">H", len(b)) + b
body = b"" if len(sys.argv) < 3 else struct.pack(">H", 0xFFFF) + f(b"") + f(b"") + f(b"MIT-MAGIC-COOKIE-1") + f(bytes.fromhex(sys.argv[2]))
open(sys.argv[1], "wb").write(body)
PY
}
cookie=$(python3 -c 'import os; print(os.urandom(16).hex())')
auth "$tmp/server.auth" "$cookie"
auth "$tmp/test.auth" "$cookie"
export XAUTHORITY=$tmp/test.auth
let_toy_in() { auth "$tmp/toy.auth" "$cookie"; }
keep_toy_out() { auth "$tmp/toy.auth"; }

fail=0
bad() { echo "FAIL $toy $case: $*"; fail=1; failed=1; }
# The player's window once it is shown (the first one of a new process after F5 too).
window() { timeout 20 xdotool search --sync --onlyvisible --name "^$toy" 2>/dev/null | head -n 1; }
# Whether the player ended within $1 seconds.
ends_within() { timeout "$1" tail --pid="$pid" -s 0.05 -f /dev/null; ! kill -0 "$pid" 2>/dev/null; }
# Frames the player has run, from the title's rate being shown: waits until it has run a while.
playing() { for _ in $(seq 100); do [[ $(xdotool getwindowname "$1" 2>/dev/null) =~ \ [1-9][0-9.]*\ fps ]] && return; sleep 0.05; done; }
# The run's outputs are whole: the session's header has its length, nothing half-written is left, and
# (given a dump) the session replays headless to the same frames.
whole() {  # whole NAME [dump]
  local header
  header=$(head -n 1 "$dir/$1.txt" 2>/dev/null)
  [[ $header =~ frames=[1-9] ]] || bad "the session is not whole: '$header' ($(ls -A "$dir" | tr '\n' ' '))"
  ls -A "$dir" | grep -qE 'partial|\.tmp$' && bad "left behind: $(ls -A "$dir" | grep -E 'partial|\.tmp$' | tr '\n' ' ')"
  if [[ ${2:-} == dump ]]; then
    "$bin" --headless --script "$dir/$1.txt" --dump "$dir/$1-replay.bin" >/dev/null 2>&1 \
      && cmp -s "$dir/$1.bin" "$dir/$1-replay.bin" || bad "the session does not replay to its dump"
  fi
}
# A script whose --from replay takes minutes: the cases below act while it runs.
printf '# program=%s seed=3 frames=4000000000\n' "$toy" >"$tmp/long.txt"

cases=(
  # name        | what is started                       | what is done to it
  "destroyed    | play                                  | xdotool windowclose \$wid"
  "killed       | play                                  | xdotool windowkill \$wid"
  "server-gone  | play                                  | xvfb_stop"
  "from-destroyed | from                                | xdotool windowclose \$wid"
  "from-killed  | from                                  | xdotool windowkill \$wid"
  "from-esc     | from                                  | xdotool windowfocus --sync \$wid key Escape"
  "from-server-gone | from                              | xvfb_stop"
  "stalled-term | play                                  | kill -STOP \$xvfb_pid; kill -TERM \$pid"
  "from-stalled-term | from                             | kill -STOP \$xvfb_pid; kill -TERM \$pid"
  "reset-refused-a-moment | reset                       | keep_toy_out; xdotool key F5; sleep 1; let_toy_in"
  "reset-refused | reset                                | keep_toy_out; xdotool key F5"
  "reset-symlink | symlink                              | xdotool key F5"
)
for row in "${cases[@]}"; do
  IFS='|' read -r case start act <<<"$row"
  case=$(echo $case); start=$(echo $start); failed=0
  [[ $case =~ $only ]] || continue
  dir=$tmp/$case; mkdir -p "$dir"
  XVFB_ARGS="-auth $tmp/server.auth" xvfb_start || { echo "SKIP: Xvfb could not start: $xvfb_error"; exit 77; }
  let_toy_in
  run=$bin
  [[ $start == symlink ]] && { ln -s "$bin" "$dir/another-name"; run=$dir/another-name; }
  case $start in
    play) args=(--seed 4 --tilt demo --record-session "$dir/out.txt" --dump "$dir/out.bin" --gif "$dir/out.gif") ;;
    from) args=(--script "$tmp/long.txt" --from 3999999999 --record-session "$dir/out.txt") ;;
    reset|symlink) args=(--seed 4 --tilt demo --record-session "$dir/out.txt" --dump "$dir/out.bin" --gif "$dir/out.gif") ;;
  esac
  XAUTHORITY=$tmp/toy.auth "$run" --scale 1 "${args[@]}" >"$dir/log" 2>&1 &
  pid=$!
  wid=$(window)
  if [[ -z $wid ]]; then bad "no window: $(cat "$dir/log")"; kill -9 $pid; pid=; xvfb_stop; continue; fi
  [[ $start == from ]] || playing "$wid"
  [[ $start == reset || $start == symlink ]] && xdotool windowfocus --sync "$wid"
  if [[ $start == from ]]; then
    # Well into the replay; its checkpoints kept within bounds from the start.
    rss0=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status"); sleep 1.5
    rss1=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
    (( rss1 - rss0 < 8192 )) || bad "the replay's memory grew by $(( (rss1 - rss0) / 1024 )) MB in 1.5 s"
    grep -q "a checkpoint every" "$dir/log" || bad "the checkpoints were not spaced out: $(cat "$dir/log")"
  fi
  eval "$act"
  case $start in
    play|from)
      if ! ends_within 10; then bad "still running 10 s later: $(cat "$dir/log")"; kill -9 $pid; wait $pid; pid=; xvfb_stop; continue; fi
      wait $pid; rc=$?; pid=
      [[ $rc == 0 ]] || bad "exit $rc: $(cat "$dir/log")"
      grep -qE "the run ended there|does not answer" "$dir/log" || [[ $case =~ esc|stalled ]] || bad "no word of the window's end: $(cat "$dir/log")"
      if [[ $start == play ]]; then
        whole out dump
        [[ $(tail -c 1 "$dir/out.gif" | od -An -tx1) == " 3b" ]] || bad "the GIF is not whole"
      else
        whole out
      fi
      ;;
    reset|symlink)
      if [[ $case == reset-refused ]]; then
        if ! ends_within 15; then bad "still running 15 s after F5: $(cat "$dir/log")"; kill -9 $pid; wait $pid; pid=; xvfb_stop; continue; fi
        wait $pid; rc=$?; pid=
        [[ $rc == 2 && $(cat "$dir/log") == *"cannot open the window again"* && $(cat "$dir/log") != *headless* ]] \
          || bad "exit $rc: $(cat "$dir/log")"
        whole out dump  # the run before F5, as it left them
      else
        # The process starts over in a window of its own.
        for _ in $(seq 200); do
          kill -0 $pid 2>/dev/null || break
          { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -q '^POKITTO_WINDOW_STATE=' && break; sleep 0.05
        done
        new=$(window)
        if [[ -z $new ]] || ! kill -0 $pid 2>/dev/null; then
          bad "no new window after F5: $(cat "$dir/log")"
        else
          xdotool windowfocus --sync "$new" key Escape
          ends_within 10 || bad "Esc did not end the run after F5"
          wait $pid; rc=$?
          [[ $rc == 0 && $(cat "$dir/log") != *headless* ]] || bad "exit $rc: $(cat "$dir/log")"
          whole out dump
        fi
        kill -9 $pid 2>/dev/null; wait $pid 2>/dev/null; pid=
      fi
      ;;
  esac
  xvfb_stop
  [[ $failed == 0 ]] && echo "ok   $toy $case"
done
exit $fail
