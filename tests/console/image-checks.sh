#!/usr/bin/env bash
# The post-link step on the real images and on copies spoiled on purpose: it must refuse an image whose
# code-read protection word would lock the chip (and leave no such .bin behind), or one the boot ROM
# would not start; the built images keep the word at 0xFFFFFFFF and their version text at 0xC0.
#   image-checks.sh CONSOLE_BUILD_DIR
set -u
[[ $# == 1 ]] || { echo "usage: $0 CONSOLE_BUILD_DIR" >&2; exit 2; }
console=$1
root=$(dirname "$0")/../..
image=$root/platform/console/image.py
version=$(sed -n 's/^project([a-z_]* VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
fail=0
check() { if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; fail=1; fi; }
word() { od -An -tx4 -j "$2" -N4 "$1" | tr -d ' '; }
# poke FILE OFFSET HEX32: writes a little-endian word.
poke() { python3 -c "import struct,sys; f=open(sys.argv[1],'r+b'); f.seek(int(sys.argv[2],0)); f.write(struct.pack('<I', int(sys.argv[3],16)))" "$@"; }

for toy in tiltsand grainflow; do
  bin=$console/$toy/$toy.bin
  check "$toy: CRP word 0xffffffff" '[[ $(word "$bin" 0x2fc) == ffffffff ]]'
  check "$toy: version text at 0xc0" '[[ $(dd if="$bin" bs=1 skip=192 count=64 status=none | tr "\0" "\n" | head -1) == "$toy $version" ]]'
done

# Registers common emulators of the console fault on (the flash controller, CT16B0, NVIC ICER and IPR,
# ICSR): no literal address of them in the code. A guard only; the rig's run sees what is computed.
for toy in tiltsand grainflow; do
  check "$toy: no literal address of the flash controller, CT16B0, ICER, IPR or ICSR" \
    '! arm-none-eabi-objdump -d "$console/$toy/$toy.elf" | grep -qiE "\.word\s+0x(4003c|4000c|e000e18|e000e4[01]|e000ed04)"'
done

bin=$console/tiltsand/tiltsand.bin
cp "$bin" "$tmp/ok.bin"
check "an unchanged image is finished again" 'python3 "$image" finish "$tmp/ok.bin" && cmp -s "$bin" "$tmp/ok.bin"'
for crp in 12345678 87654321 43218765 4e697370; do
  cp "$bin" "$tmp/locked.bin"
  poke "$tmp/locked.bin" 0x2fc "$crp"
  check "CRP $crp refused, no .bin left" '! python3 "$image" finish "$tmp/locked.bin" 2>"$tmp/err" && [[ ! -e "$tmp/locked.bin" ]] && grep -q "code-read protection" "$tmp/err"'
done
cp "$bin" "$tmp/other.bin"; poke "$tmp/other.bin" 0x2fc 12345679
check "any other CRP value passes" 'python3 "$image" check "$tmp/other.bin"'
head -c 764 "$bin" >"$tmp/short.bin"
check "an image ending before the CRP word is refused" '! python3 "$image" check "$tmp/short.bin" 2>/dev/null'
cp "$bin" "$tmp/sp.bin"; poke "$tmp/sp.bin" 0 10008004
check "a stack pointer above SRAM0 is refused" '! python3 "$image" check "$tmp/sp.bin" 2>/dev/null'
cp "$bin" "$tmp/arm.bin"; poke "$tmp/arm.bin" 4 00000300
check "a reset vector without the Thumb bit is refused" '! python3 "$image" check "$tmp/arm.bin" 2>/dev/null'

# The size report's share of each RAM by object, read from the linker's map (the report itself fails
# when the objects do not add up to the sections): the toy's frame code in SRAM1, the bed's step in SRAM0.
elf=$console/tiltsand/tiltsand.elf
python3 "$image" report "$elf" "$bin" --nm arm-none-eabi-nm --map "${elf%.elf}.map" >"$tmp/report"
share() { grep -F "tiltsand:   $1 " "$tmp/report" | awk '{print $(NF-2), $(NF-1), $NF}'; }
check "the report gives each object's SRAM0, SRAM1 and USB SRAM" \
  'read -r a b c < <(share "tiltsand_app: main.cpp") && (( b > 0 )) && read -r a b c < <(share "libGrainBed.a(Orvane_GrainBed.cpp)") && (( a > 0 && b == 0 ))'
awk '{ print } /^\.sram1/ { print " .sram1.extra   0x20000000       0x40 extra.o" }' "${elf%.elf}.map" >"$tmp/bad.map"
check "a map whose objects do not add up to the sections is refused" \
  '! python3 "$image" report "$elf" "$bin" --nm arm-none-eabi-nm --map "$tmp/bad.map" >/dev/null 2>&1'
exit $fail
