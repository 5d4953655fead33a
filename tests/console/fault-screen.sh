#!/usr/bin/env bash
# The fault screens in the rig: a firmware that draws one frame and then faults on purpose, in the way
# its --seed picks (FaultOnPurpose.cpp), must leave the LCD red for a HardFault (blue for an exception
# nothing handles) with the stacked PC and LR written on it, all ones when the stack had overflowed below
# SRAM0 and no frame could be pushed; and the rig must report the firmware parked in its handler, with
# the same PC and LR.
#   fault-screen.sh RIG CONSOLE_BUILD_DIR
set -u
[[ $# == 2 ]] || { echo "usage: $0 RIG CONSOLE_BUILD_DIR" >&2; exit 2; }
rig=$1 console=$2
here=$(cd "$(dirname "$0")" && pwd)
elf=$console/platform/console/fault_on_purpose.elf
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
fail=0
check() { if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; fail=1; fi; }
symbol() { printf '%08X' "$((16#$(arm-none-eabi-nm "$elf" | awk -v s="$1" '$3 == s { print $1 }')))"; }
read -r at size < <(arm-none-eabi-nm -S "$elf" | awk '$4 == "_ZN12_GLOBAL__N_15faultEm" { print $1, $2 }')

# seed, what it does, colour, PC on the screen ("" = all ones, no frame), what the rig must report
while IFS='|' read -r seed what colour pc report; do
  [[ -z $seed ]] && continue
  [[ -n $pc ]] && pc=$(symbol "$pc")
  report=${report//@PC/0x$pc}
  "$rig" "$elf" --frames 3 --seed "$seed" --png "$tmp/fault.png" --quiet 2>"$tmp/err" &&
    echo "FAIL $what: the rig ran a faulting firmware to its end"
  python3 "$here/fault_screen.py" "$tmp/fault.png" "$here/../../platform/console/FaultScreen.cpp" >"$tmp/screen" 2>&1 ||
    cat "$tmp/screen"
  check "$what: the rig reports it ($report)" 'grep -qF "frame 1: $report" "$tmp/err"'
  check "$what: the screen is $colour" '[[ $(sed -n 1p "$tmp/screen") == "$colour" ]]'
  if [[ -n $pc ]]; then
    check "$what: it shows the stacked PC (the faulting instruction; after it for an SVC)" '[[ $(sed -n 2p "$tmp/screen") == "PC $pc" ]]'
    lr=$(sed -n 's/^LR \([0-9A-F]\{8\}\)$/\1/p' "$tmp/screen")
    check "$what: it shows the LR the rig saw, a return into the firmware's fault()" \
      'grep -q "LR 0x$lr" "$tmp/err" && (( 16#$lr > 16#$at && 16#$lr < 16#$at + 16#$size ))'
  else
    check "$what: it shows all ones for the frame that could not be pushed" \
      '[[ $(sed -n 2,3p "$tmp/screen" | tr "\n" " ") == "PC FFFFFFFF LR FFFFFFFF " ]]'
  fi
done <<'CASES'
0|an unaligned load|FF0000|faultHere|the firmware stopped in its HardFault handler after unaligned access, stacked PC @PC
1|a stack overflow|FF0000||the firmware stopped in its HardFault handler after a bus error (write to 0x0FFFFFFC, where nothing is mapped), the frame pushed below RAM at 0x0FFFFFE0 is lost
2|a load from below SRAM0|FF0000|loadBelowRamAt|the firmware stopped in its HardFault handler after a bus error (read of 0x0FFFFFF0, where nothing is mapped), stacked PC @PC
3|an SVC nothing handles|0000FF|svcReturn|the firmware stopped with interrupts masked in its handler of exception 11, stacked PC @PC
4|an unaligned load in the SysTick handler|FF0000|faultHere|the firmware stopped in its HardFault handler after unaligned access in the handler of exception 15, stacked PC @PC
5|a stack overflow in the SysTick handler|FF0000||the firmware stopped in its HardFault handler after a bus error (write to 0x0FFFFFF0, where nothing is mapped) in the handler of exception 15, the frame pushed below RAM at 0x0FFFFFE8 is lost
CASES
exit $fail
