#!/usr/bin/env bash
# Runs each scripted session in cases/, every reference replay case (tests/replays/cases) and each toy's
# own replay.txt on the firmware in the console rig and in the desktop build in console mode (--rng
# console: the console C library's generator and sinf/cosf; --heap-room: the image's heap room), and
# requires the same mode-13 frames, frame for frame. A toy that breaks the model of the console (its
# frames take longer than the line's bytes allow, say) fails here, with the rig's warnings shown.
#   equal-frames.sh RIG CONSOLE_BUILD_DIR HOST_BUILD_DIR
set -u
frame=$("$(dirname "$0")/../../tools/hardware.sh" frame-bytes)  # one mode-13 frame's bytes, a dump's unit
export POK_FRAME_BYTES=$frame
here=$(cd "$(dirname "$0")" && pwd)
[[ $# == 3 ]] || { echo "usage: $0 RIG CONSOLE_BUILD_DIR HOST_BUILD_DIR" >&2; exit 2; }
rig=$1 console=$2 hostdir=$3
toy_name=$("$here/../../tools/toys.sh" --pattern)
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
pass=0 fail=0
# The cases here and the reference replays, then each toy's own (NAME/replay.txt, its folder from the
# host build's list).
cases=("$here"/cases/*.txt "$here"/../replays/cases/*.txt)
if [[ -f $hostdir/toy-folders.txt ]]; then
  while IFS='=' read -r t dir; do
    [[ -f $dir/replay.txt && -f $console/$t/$t.elf ]] && cases+=("$dir/replay.txt")
  done <"$hostdir/toy-folders.txt"
fi
for case in "${cases[@]}"; do
  name=$(basename "$case" .txt)
  [[ $name != replay ]] || name=$(basename "$(dirname "$case")")-replay
  program=$(grep -m1 -oE "program=$toy_name" "$case" | cut -d= -f2)
  if [[ ! -f $console/$program/$program.elf ]]; then
    echo "FAIL $name: no console image of '$program' in $console"; fail=$((fail + 1)); continue
  fi
  frames=$(grep -m1 -oE 'frames=[0-9]+' "$case" | cut -d= -f2)
  if ! "$rig" "$console/$program/$program.elf" --script "$case" --dump "$tmp/$name.rig" --quiet >"$tmp/$name.rig.log" 2>&1; then
    echo "FAIL $name: rig: $(tail -n 1 "$tmp/$name.rig.log")"; fail=$((fail + 1)); continue
  fi
  # The desktop's heap is the console image's room (its size report's "heap room").
  room=$(nm "$console/$program/$program.elf" | python3 -c "
import sys
sym = {f[2]: int(f[0], 16) for f in (l.split() for l in sys.stdin) if len(f) == 3}
print(sym['__heap_end'] - sym['__heap_start'])" 2>/dev/null) ||
    { echo "FAIL $name: no heap symbols in $program.elf"; fail=$((fail + 1)); continue; }
  if ! "$hostdir/$program/$program" --headless --rng console --heap-room "$room" --script "$case" --dump "$tmp/$name.host" \
      >"$tmp/$name.host.log" 2>&1; then
    echo "FAIL $name: host: $(tail -n 1 "$tmp/$name.host.log")"; fail=$((fail + 1)); continue
  fi
  verdict=$(python3 - "$tmp/$name.rig" "$tmp/$name.host" "$frames" <<'PY'
import sys
FRAME = int(__import__('os').environ['POK_FRAME_BYTES'])
rig, host, frames = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read(), int(sys.argv[3])
n = FRAME
if len(rig) != frames * n or len(host) != frames * n:
    print(f'dumps hold {len(rig) // n} (rig) and {len(host) // n} (host) frames, expected {frames}')
else:
    for f in range(frames):
        a, b = rig[f * n:(f + 1) * n], host[f * n:(f + 1) * n]
        if a != b:
            diff = sum(x != y for x, y in zip(a, b))
            print(f'frame {f} differs in {diff} pixels')
            break
PY
)
  if [[ -z $verdict ]]; then echo "ok   $name ($frames frames equal)"; pass=$((pass + 1))
  else echo "FAIL $name: $verdict"; grep -m3 '^warning' "$tmp/$name.rig.log"; fail=$((fail + 1)); fi
done
echo "$pass passed, $fail failed"
[[ $fail == 0 && $pass -gt 0 ]]
