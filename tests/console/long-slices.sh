#!/usr/bin/env bash
# Long slices: the rig run as an emulator that runs the CPU in slices of 11 ms and updates SysTick only
# at each slice's end (one reload however long the slice, one interrupt a slice). A clock that counts
# SysTick interrupts (systick_clock.elf, the board's clock before) then advances once a slice, and its
# 17 ms frames take 17 slices; the toys' clock, read from CT32B1's counter, keeps 17 ms frames of emulated
# time there, and their frames are the ones they draw in the rig's usual mode.
#   long-slices.sh RIG CONSOLE_BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
[[ $# == 2 ]] || { echo "usage: $0 RIG CONSOLE_BUILD_DIR" >&2; exit 2; }
rig=$1 console=$2
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
fail=0

# periods CSV: min, median and max of the frame periods (frames 2 on) in ms of emulated time
periods() {
  python3 - "$1" <<'PY'
import csv, statistics, sys
ends = [int(r['end_us']) for r in csv.DictReader(open(sys.argv[1]))]
p = [(b - a) / 1000 for a, b in zip(ends[1:], ends[2:])]
print(f'{min(p):.3f} {statistics.median(p):.3f} {max(p):.3f}')
PY
}
within() { python3 -c "import sys; a, lo, hi = map(float, sys.argv[1:]); sys.exit(not lo <= a <= hi)" "$@"; }

probe=$console/platform/console/systick_clock.elf
for mode in usual slices; do
  args=(); [[ $mode == slices ]] && args=(--slice-ms 11)
  "$rig" "$probe" --frames 12 --any-picture --stats "$tmp/probe-$mode.csv" --quiet "${args[@]}" || fail=1
  read -r lo med hi < <(periods "$tmp/probe-$mode.csv")
  if [[ $mode == usual ]]; then
    within "$med" 16.9 17.1 && echo "ok   the SysTick-counted clock keeps 17 ms frames in the usual mode ($med ms)" ||
      { echo "FAIL the SysTick-counted clock's frames take $lo/$med/$hi ms in the usual mode"; fail=1; }
  else
    # 17 ticks, one a slice of at least 11 ms
    within "$lo" 187 400 && echo "ok   in 11 ms slices the SysTick-counted clock runs at a tenth of the pace ($med ms a frame)" ||
      { echo "FAIL in 11 ms slices the SysTick-counted clock's frames take $lo/$med/$hi ms, not 17 slices"; fail=1; }
  fi
done

for case in "$here"/cases/t_tilt_session.txt "$here"/cases/g_tilt_session.txt; do
  name=$(basename "$case" .txt)
  program=$(grep -m1 -oE 'program=[a-z]+' "$case" | cut -d= -f2)
  elf=$console/$program/$program.elf
  "$rig" "$elf" --script "$case" --dump "$tmp/$name.usual" --stats "$tmp/$name-usual.csv" --quiet || fail=1
  "$rig" "$elf" --script "$case" --slice-ms 11 --dump "$tmp/$name.slices" --stats "$tmp/$name.csv" --quiet || fail=1
  # A frame's refresh ends as late as its work makes it, so the pace is the mean period, and each frame
  # must end when it ends in the usual mode, give or take the SysTick interrupts that moved.
  read -r mean drift < <(python3 - "$tmp/$name-usual.csv" "$tmp/$name.csv" <<'PY'
import csv, sys
usual, sliced = ([int(r['end_us']) for r in csv.DictReader(open(f))] for f in sys.argv[1:])
print(f'{(sliced[-1] - sliced[1]) / (len(sliced) - 2) / 1000:.3f}',
      f'{max(abs(a - b) for a, b in zip(usual, sliced)) / 1000:.3f}')
PY
)
  if within "$mean" 16.95 17.05 && within "$drift" 0 0.1; then
    echo "ok   $name: $program keeps 17 ms frames in 11 ms slices ($mean ms on average; each frame within $drift ms of the usual mode)"
  else
    echo "FAIL $name: $program's frames take $mean ms on average in 11 ms slices, up to $drift ms off the usual mode"; fail=1
  fi
  if cmp -s "$tmp/$name.usual" "$tmp/$name.slices" && [[ -s $tmp/$name.usual ]]; then
    echo "ok   $name: the same frames in slices as in the usual mode"
  else
    echo "FAIL $name: the frames in slices differ from the usual mode's"; fail=1
  fi
done
exit $fail
