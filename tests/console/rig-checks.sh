#!/usr/bin/env bash
# Checks of the console rig's own models on the real images: the seed reaches the firmware through
# time(), the dump holds one mode-13 frame (tools/hardware.sh frame-bytes) per frame, and a burst of serial bytes that the polled
# toy cannot drain in time overflows the 16-byte receive FIFO; the memory figures add up to the image's
# layout, with the stack at the bottom of SRAM0.
#   rig-checks.sh RIG CONSOLE_BUILD_DIR
set -u
[[ $# == 2 ]] || { echo "usage: $0 RIG CONSOLE_BUILD_DIR" >&2; exit 2; }
rig=$1 console=$2
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
fail=0
check() { if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; fail=1; fi; }

elf=$console/tiltsand/tiltsand.elf
"$rig" "$elf" --frames 3 --seed 1 --dump "$tmp/a" --quiet && "$rig" "$elf" --frames 3 --seed 1 --dump "$tmp/b" --quiet &&
  "$rig" "$elf" --frames 3 --seed 2 --dump "$tmp/c" --quiet || fail=1
check "dump holds 3 frames" '[[ $(stat -c %s "$tmp/a") == 29040 ]]'
check "same seed, same frames" 'cmp -s "$tmp/a" "$tmp/b"'
check "another seed scatters the grains elsewhere" '! cmp -s "$tmp/a" "$tmp/c"'

# A script's control bytes are shown escaped in the rig's message, never sent to the terminal raw.
printf '# program=tiltsand seed=1 frames=3\n0 press \033[2J\n' >"$tmp/esc.txt"
"$rig" "$elf" --script "$tmp/esc.txt" --quiet 2>"$tmp/esc.log" >/dev/null
check "a script's escape bytes are shown escaped" '[[ $(cat "$tmp/esc.log") == *"\x1B[2J"* ]] && ! grep -q $'"'"'\033'"'"' "$tmp/esc.log"'

# 60 lines at once, bytes for three frames: grainflow polls only between frame steps, and right after
# a scatter, with the gravity turning (left held in test mode), a step and its refresh take about 140k
# cycles, twice as long as the 16-byte FIFO lasts at 115200 baud, so bytes arriving during a step are
# lost. (A quiet bed's step is about as short as the FIFO's time: no margin as the toy gets faster.)
printf '# program=grainflow seed=3 frames=70\n1 press c\n2 release c\n3 press left\n60 press b\n61 release b\n61 serial %s\n' \
  "$(printf 'x1y2z3#\\r\\n%.0s' $(seq 1 60))" >"$tmp/burst.txt"
"$rig" "$console/grainflow/grainflow.elf" --script "$tmp/burst.txt" >"$tmp/burst.log" || fail=1
check "a burst overruns the receive FIFO" 'grep -qE "serial: [0-9]+ bytes received, [1-9][0-9]* lost to FIFO overrun" "$tmp/burst.log"'
# A line at a time is drained by the interrupt-driven toy without loss.
printf '# program=tiltsand seed=1 frames=12\n5 serial x1y2z3#\\r\\n\n6 serial x1y2z3#\\r\\n\n' >"$tmp/lines.txt"
"$rig" "$elf" --script "$tmp/lines.txt" >"$tmp/lines.log" || fail=1
check "single lines arrive whole" 'grep -q "serial: 18 bytes received, 0 lost to FIFO overrun, 0 before" "$tmp/lines.log"'

# --memory: what the stack used and never reached fills its reserve, the heap and the room above it fill
# the rest of SRAM0, and SRAM1's and USB SRAM's room is what their code leaves.
"$rig" "$elf" --frames 3 --seed 1 --memory --quiet >"$tmp/memory" || fail=1
sym() { printf '%d' "0x$(arm-none-eabi-nm "$elf" | awk -v s="$1" '$3 == s { print $1 }')"; }
read -r heap stack < <(awk '/^heap use/ { h = $3 } /^stack use/ { s = $3 } END { print h, s }' "$tmp/memory")
read -r never above sram1 usb < <(sed -n 's/^headroom *SRAM0 \([0-9]*\) B of the stack reserve never reached and \([0-9]*\) B above the heap; SRAM1 \([0-9]*\) B; USB SRAM \([0-9]*\) B$/\1 \2 \3 \4/p' "$tmp/memory")
check "the stack reserve is at the bottom of SRAM0" '(( $(sym __stack_limit) == 0x10000000 ))'
check "the deepest stack and the reserve never reached fill the reserve" \
  '(( stack > 0 && stack + never == $(sym __stack_top) - $(sym __stack_limit) ))'
check "the heap and the room above it fill SRAM0 above .bss" '(( heap > 0 && heap + above == $(sym __heap_end) - $(sym __heap_start) ))'
check "SRAM1 and USB SRAM headroom is what their code leaves" \
  '(( sram1 == 2048 - ($(sym __sram1_end) - $(sym __sram1_start)) && usb == 2048 - ($(sym __usbram_end) - $(sym __usbram_start)) ))'

# Code run from each SRAM (main, SRAM1, USB SRAM) is named in the profile like flash code, none left unnamed.
"$rig" "$elf" --frames 4 --seed 1 --profile "$tmp/tilt.csv" --quiet &&
  "$rig" "$console/grainflow/grainflow.elf" --frames 4 --seed 1 --profile "$tmp/flow.csv" --quiet || fail=1
for f in 'Orvane_GrainBed::iterate' '"update()"' 'consolePushChanges'; do
  check "profile names $f" 'grep -qF -- "$f" "$tmp/tilt.csv"'
done
check "profile names stepGrain" 'grep -qF "stepGrain(" "$tmp/flow.csv"'
check "profile leaves no code unnamed" '! grep -qF "(other)" "$tmp/tilt.csv" "$tmp/flow.csv"'
exit $fail
