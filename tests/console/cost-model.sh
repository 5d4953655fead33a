#!/usr/bin/env bash
# The rig's cost models against cycles worked out by hand on a probe firmware of known layout
# (cost-probe.S), and the flash model's hold on emulated time on a real image.
#   cost-model.sh RIG CONSOLE_BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
[[ $# == 2 ]] || { echo "usage: $0 RIG CONSOLE_BUILD_DIR" >&2; exit 2; }
rig=$1 console=$2
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
fail=0

arm-none-eabi-gcc -mcpu=cortex-m0plus -mthumb -nostdlib -Wl,-Ttext=0,-e,loop "$here/cost-probe.S" -o "$tmp/probe.elf" &&
  "$rig" "$tmp/probe.elf" --frames 3 --any-picture --stats "$tmp/probe.csv" --quiet || fail=1
# A frame: block 0x104 (4 loads of which 4 read flash, a store, 8 MOVS, B: 20 cycles), exception entry 15,
# handler BX 2, return 11, BL 3, refresh BX 2. FLASHTIM 2. Pessimistic: 7 words at 0x104..0x11F, one each
# for the handler, the BL and the refresh, 4 data reads, the vector read: 12 accesses, +24. Buffered: lines
# 0x100 and 0x110 for the block, one line each for the handler, the BL (the buffer then holds the
# handler's line) and the refresh, 4 data reads, the vector: 9 accesses, +18.
python3 - "$tmp/probe.csv" <<'PY' || fail=1
import csv, sys
want = {  # column: (zero-wait, buffered, pessimistic)
    '': (53, 73, 83), 'interrupt_': (28, 32, 32), 'simulation_': (23, 37, 47), 'refresh_': (2, 4, 4)}
rows = list(csv.DictReader(open(sys.argv[1])))[1:]
bad = 0
for r in rows:
    for phase, cycles in want.items():
        got = tuple(int(r[f'{phase}{m}cycles']) for m in ('', 'buffered_', 'pessimistic_'))
        if got != cycles:
            print(f'FAIL frame {r["frame"]}: {phase or "work "}cycles (zero-wait, buffered, pessimistic) {got}, want {cycles}')
            bad = 1
    if (r['exceptions'], r['flash_reads']) != ('1', '4'):
        print(f'FAIL frame {r["frame"]}: {r["exceptions"]} exceptions and {r["flash_reads"]} flash reads, want 1 and 4')
        bad = 1
if not bad:
    print(f'ok   the probe costs what the models say in each of {len(rows)} frames')
sys.exit(bad)
PY

# The model picked for time stretches everything that is timed, here the start-up's LCD waits.
elf=$console/tiltsand/tiltsand.elf
declare -A first
for model in zero-wait buffered pessimistic; do
  first[$model]=$("$rig" "$elf" --frames 2 --seed 1 --flash-model $model | sed -n 's/^first frame on the LCD \([0-9.]*\) ms.*/\1/p')
done
if python3 -c "import sys; a, b, c = map(float, sys.argv[1:]); sys.exit(not (0 < a < b < c))" \
    "${first[zero-wait]}" "${first[buffered]}" "${first[pessimistic]}"; then
  echo "ok   first frame after ${first[zero-wait]}, ${first[buffered]}, ${first[pessimistic]} ms (zero-wait, buffered, pessimistic)"
else
  echo "FAIL first frame after '${first[zero-wait]}', '${first[buffered]}', '${first[pessimistic]}' ms"; fail=1
fi
exit $fail
