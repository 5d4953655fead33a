#!/usr/bin/env bash
# The fault screen in the rig: a firmware that draws one frame and then faults on purpose (an unaligned
# load at faultHere) must leave the LCD red with the stacked PC (faultHere) and LR (the return into
# main) written on it, and the rig must report the firmware parked in its HardFault handler.
#   fault-screen.sh RIG CONSOLE_BUILD_DIR
set -u
[[ $# == 2 ]] || { echo "usage: $0 RIG CONSOLE_BUILD_DIR" >&2; exit 2; }
rig=$1 console=$2
here=$(cd "$(dirname "$0")" && pwd)
elf=$console/platform/console/fault_on_purpose.elf
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
fail=0
check() { if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; fail=1; fi; }
hex8() { printf '%08X' "$((16#$1))"; }

"$rig" "$elf" --frames 3 --png "$tmp/fault.png" --quiet 2>"$tmp/err" && echo "FAIL the rig ran a faulting firmware to its end"
read -r at size < <(arm-none-eabi-nm -S "$elf" | awk '$4 == "main" { print $1, $2 }')
fault=$(hex8 "$(arm-none-eabi-nm "$elf" | awk '$3 == "faultHere" { print $1 }')")
check "the rig reports the park in HardFault with the stacked PC" \
  'grep -q "frame 1: the firmware stopped in its HardFault handler after unaligned access, stacked PC 0x$fault" "$tmp/err"'
python3 "$here/fault_screen.py" "$tmp/fault.png" "$here/../../platform/console/FaultScreen.cpp" >"$tmp/screen" 2>&1 || cat "$tmp/screen"
check "the screen is red" '[[ $(sed -n 1p "$tmp/screen") == FF0000 ]]'
check "it shows the PC of the faulting load" '[[ $(sed -n 2p "$tmp/screen") == "PC $fault" ]]'
lr=$(sed -n 's/^LR \([0-9A-F]\{8\}\)$/\1/p' "$tmp/screen")
check "it shows the LR the rig saw, a return into main" \
  'grep -q "LR 0x$lr" "$tmp/err" && (( 16#$lr > 16#$at && 16#$lr < 16#$at + 16#$size ))'
exit $fail
