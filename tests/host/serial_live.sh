#!/usr/bin/env bash
# Live accelerometer lines from a FIFO and from standard input reach the toy on the real clock. The end of
# standard input is reported once and the toy runs on with its last reading; a FIFO waits for its next
# writer, whose lines arrive too.
set -u
frame=$("$(dirname "$0")/../../tools/hardware.sh" frame-bytes)  # one mode-13 frame's bytes, a dump's unit
export POK_FRAME_BYTES=$frame
bin=$1
ulimit -f 200000
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
fail=0
# Force 1.0 to the right: the last frame's line runs along row 44 to the right edge.
check() {  # check NAME DUMP LOG TIMES-ENDED
  python3 - "$2" <<'PY' || { echo "FAIL $1: no force line to the right in the last frame"; fail=1; }
import sys
FRAME = int(__import__('os').environ['POK_FRAME_BYTES'])
d = open(sys.argv[1], 'rb').read()
f = d[-FRAME:]
sys.exit(0 if len(d) >= FRAME and all(f[44 * 110 + x] == 1 for x in range(55, 110)) else 1)
PY
  [[ $(grep -c "input ended" "$3") == "$4" ]] || { echo "FAIL $1: 'input ended' not reported $4 times: $(cat "$3")"; fail=1; }
}

mkfifo "$tmp/acc"
timeout 30 "$bin" --headless --serial "$tmp/acc" --frames 40 --dump "$tmp/fifo.bin" 2>"$tmp/fifo.log" &
pid=$!
# A first writer tilts left and goes away; the second tilts right.
for _ in 1 2 3; do printf 'x-10000y0z0#\r\n'; sleep 0.02; done >"$tmp/acc"
sleep 0.1
for _ in 1 2 3 4 5; do printf 'x10000y0z0#\r\n'; sleep 0.02; done >"$tmp/acc"
wait $pid || { echo "FAIL fifo: exit $?"; fail=1; }
check fifo "$tmp/fifo.bin" "$tmp/fifo.log" 0

printf 'x10000y0z0#\r\n' | timeout 30 "$bin" --headless --serial - --frames 20 --dump "$tmp/stdin.bin" 2>"$tmp/stdin.log" \
  || { echo "FAIL stdin: exit $?"; fail=1; }
check stdin "$tmp/stdin.bin" "$tmp/stdin.log" 1
exit $fail
