#!/usr/bin/env bash
# Code placement: a toy's code runs from flash unless its pokitto_executable() names it for an SRAM, so
# a throwaway toy whose update() alone is larger than SRAM1 links and runs; the toys' named hooks land
# in their SRAMs; a placement that names nothing of the toy is refused; the linker script names
# regions and sections only.
#   placement.sh RIG CONSOLE_BUILD_DIR
set -u
[[ $# == 2 ]] || { echo "usage: $0 RIG CONSOLE_BUILD_DIR" >&2; exit 2; }
rig=$1 console=$2
root=$(dirname "$0")/../..
fail=0
check() { if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; fail=1; fi; }
# where ELF SYMBOL: the code section the symbol lies in (flash, sram0, sram1, usb: by the linker
# script's bounds of the three copied sections) and its size, or nothing.
where() {
  arm-none-eabi-nm -S "$1" | python3 -c '
import sys
sym = {}
for line in sys.stdin:
    f = line.split()
    sym[f[-1]] = (int(f[0], 16), int(f[1], 16) if len(f) == 4 else 0)
a, n = sym.get(sys.argv[1], (None, 0))
if a is not None:
    bounds = {s: (sym["__" + s + "_start"][0], sym["__" + s + "_end"][0]) for s in ("ramfunc", "sram1", "usbram")}
    names = {"ramfunc": "sram0", "sram1": "sram1", "usbram": "usb"}
    inside = [names[s] for s, (lo, hi) in bounds.items() if lo <= a < hi]
    print(inside[0] if inside else "flash" if a < bounds["ramfunc"][0] else "elsewhere", n)' "$2"
}

big=$console/platform/console/big_update.elf
read -r region size < <(where "$big" _Z6updatev)
check "a toy's update() of ${size:-?} B, larger than SRAM1's 2048, links and lies in flash" \
  '[[ ${region:-} == flash && ${size:-0} -gt 2048 ]]'
check "that toy runs in the rig" '"$rig" "$big" --frames 3 --seed 1 --quiet >/dev/null'

for c in "tiltsand _Z6updatev sram1" "tiltsand _Z4initv usb" "grainflow _Z9frameStepv sram1" \
         "grainflow _Z9stepGrainR5Grain usb" "grainflow _Z4initv usb" "grainflow _ZL7kJitter sram0" \
         "tiltsand _ZN15Orvane_GrainBed7iterateEsss sram0" "tiltsand grainMoveLoop sram0" "tiltsand memset sram0"; do
  read -r toy sym want <<<"$c"
  read -r region _ < <(where "$console/$toy/$toy.elf" "$sym")
  check "$toy: $sym in $want" '[[ ${region:-} == "$want" ]]'
done

objects=$(find "$console/tiltsand/CMakeFiles/tiltsand_app.dir" -name '*.obj')
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
# shellcheck disable=SC2086
out=$(python3 "$root/platform/console/placement.py" --nm arm-none-eabi-nm --out "$tmp" \
        --toy SRAM1=updat --board SRAM1=noSuchThing $objects 2>&1)
check "a toy's placement naming nothing of it is refused, by name" \
  '[[ $? != 0 && $out == *"SRAM1=updat: no function or table of that name"* ]]'
# shellcheck disable=SC2086
python3 "$root/platform/console/placement.py" --nm arm-none-eabi-nm --out "$tmp" --toy SRAM1=update \
  --toy USB_SRAM=init --board SRAM0=noSuchThing $objects
check "its placement of update and init, the board's rule for a name it lacks costing nothing" \
  '[[ $(grep -v "^/\*" "$tmp/sram1.ld") == "*(.text._Z6updatev)" && $(grep -v "^/\*" "$tmp/usb_sram.ld") == "*(.text._Z4initv)" && $(grep -vc "^/\*" "$tmp/sram0.ld") == 0 ]]'

# shellcheck disable=SC2086
python3 "$root/platform/console/placement.py" --nm arm-none-eabi-nm --out "$tmp" --toy SRAM0=update \
  --board SRAM1=update $objects
check "a toy's placement stands over the board's for the same code" \
  '[[ $(grep -v "^/\*" "$tmp/sram0.ld") == "*(.text._Z6updatev)" && $(grep -vc "^/\*" "$tmp/sram1.ld") == 0 ]]'
# shellcheck disable=SC2086
out=$(python3 "$root/platform/console/placement.py" --nm arm-none-eabi-nm --out "$tmp" --toy SRAM0=update \
        --toy SRAM1=update $objects 2>&1)
check "a toy's code placed in two SRAMs is refused" '[[ $? != 0 && $out == *"update is placed in both SRAM0 and SRAM1"* ]]'

check "the linker script names no function, table or object" \
  '! grep -vE "^\s*(/\*|\*\s|$)" "$root/platform/console/lpc11u68.ld" | grep -qE "_Z|\.o\b|\.a:|\.text\.[A-Za-z_]|\.rodata\.[A-Za-z_]"'
exit $fail
