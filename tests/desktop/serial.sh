#!/usr/bin/env bash
# Live accelerometer lines through a pseudo-terminal and through standard input: the toy's own receiver
# accepts them (its force line shows the reading in the dump), and the session recorded meanwhile replays
# headless to the same frames.
#   serial.sh GRAINFLOW TILTSAND
set -u
frame=$("$(dirname "$0")/../../tools/hardware.sh" frame-bytes)  # one mode-13 frame's bytes, a dump's unit
export POK_FRAME_BYTES=$frame
grainflow=$1 tiltsand=$2
tmp=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$tmp"' EXIT
fail=0

# The force line of the last frame: white (index 1) from (55, 44) through (END, 44).
force_line_to() {  # DUMP END
  python3 - "$1" "$2" <<'PY'
import sys
FRAME = int(__import__('os').environ['POK_FRAME_BYTES'])
d = open(sys.argv[1], 'rb').read()
end = int(sys.argv[2])
last = d[-FRAME:]
row = [last[44 * 110 + x] for x in range(110)]
want = [1 if 55 <= x <= end else None for x in range(110)]
bad = [x for x in range(110) if want[x] is not None and row[x] != 1]
if bad or len(d) == 0:
    print('row 44 of the last frame is not white at x', bad[:8], 'row:', row); sys.exit(1)
PY
}

for toy in grainflow tiltsand; do
  bin=${!toy}
  # grainflow: force = reading / 10000, line = force * 1200 (to 109, clipped); tiltsand: mean / 1000,
  # line = force * 100, so ten readings of x500 end the line at 105.
  if [[ $toy == grainflow ]]; then line='x5000y0z866#' end=109; else line='x500y0z866#' end=105; fi
  "$bin" --headless --serial pty --frames 120 --seed 2 --dump "$tmp/$toy.bin" --record-session "$tmp/$toy.txt" \
    >"$tmp/$toy.out" 2>"$tmp/$toy.err" &
  pid=$!
  pty=
  for _ in $(seq 50); do
    pty=$(sed -n 's/.*pseudo-terminal \(\/dev\/[^ ]*\).*/\1/p' "$tmp/$toy.out")
    [[ -n $pty ]] && break; sleep 0.1
  done
  if [[ -z $pty || ! -c $pty ]]; then echo "FAIL $toy: no pty path printed: $(cat "$tmp/$toy.out" "$tmp/$toy.err")"; fail=1; kill $pid; continue; fi
  # A malformed line first, then the board's lines, a few at a time as a board would send them.
  { printf 'X1Y2Z3#\r\n'; for _ in $(seq 15); do printf '%s\r\n' "$line"; sleep 0.02; done; } >"$pty"
  wait $pid || { echo "FAIL $toy: exited $?: $(cat "$tmp/$toy.err")"; fail=1; continue; }
  why=$(force_line_to "$tmp/$toy.bin" $end) || { echo "FAIL $toy: pty lines not accepted: $why"; fail=1; }
  grep -q "serial $line" "$tmp/$toy.txt" || { echo "FAIL $toy: the recording lacks the lines"; fail=1; }
  "$bin" --headless --script "$tmp/$toy.txt" --dump "$tmp/$toy-replay.bin" \
    && cmp -s "$tmp/$toy.bin" "$tmp/$toy-replay.bin" || { echo "FAIL $toy: replay of the pty session differs"; fail=1; }
done

# Standard input.
{ for _ in $(seq 12); do printf 'x500y0z866#\r\n'; done; } |
  "$tiltsand" --headless --serial - --frames 40 --dump "$tmp/stdin.bin" 2>"$tmp/stdin.err" \
  || { echo "FAIL stdin: $(cat "$tmp/stdin.err")"; fail=1; }
why=$(force_line_to "$tmp/stdin.bin" 105) || { echo "FAIL stdin: lines not accepted: $why"; fail=1; }

# One accelerometer at a time.
if "$grainflow" --headless --serial pty --tilt demo --frames 1 >/dev/null 2>&1; then
  echo "FAIL: --serial and --tilt together were accepted"; fail=1
fi
[[ $fail == 0 ]] && echo "ok   pty and stdin lines reach both toys; pty sessions replay identically"
exit $fail
