#!/usr/bin/env bash
# The console's heap room against the desktop's model of it (HeapRoomCheck.cpp), and the rig naming the
# allocation the console refuses: its size and its caller, as a warning and in the memory report. With
# the desktop build too: each toy that takes heap, held by --heap-room to exactly the heap the rig
# measured, draws its frames; one byte less and the desktop refuses the allocation, as the console would.
#   heap-room.sh RIG CONSOLE_BUILD_DIR [HOST_BUILD_DIR]
set -u
[[ $# == 2 || $# == 3 ]] || { echo "usage: $0 RIG CONSOLE_BUILD_DIR [HOST_BUILD_DIR]" >&2; exit 2; }
rig=$1 console=$2 hostdir=${3:-} elf=$2/platform/console/heap_room_check.elf
bash "$(dirname "$0")/check-firmware.sh" "$rig" "$elf" \
  "the console's heap takes the largest block the desktop's model fits and refuses one byte more" \
  "1 one byte over was given, 2 the largest was refused, 4 it was not zeroed" || exit 1
out=$("$rig" "$elf" --frames 1 --seed 1 --memory --quiet 2>&1)
grep -qE '^warning: frame 0: calloc of [0-9]+ B failed, called from main: the heap is too small$' <<<"$out" ||
  { echo "FAIL heap-room: the rig did not name the refused calloc in a warning:"; echo "$out"; exit 1; }
grep -qE '^calloc FAILED: [0-9]+ B asked for by main, with [0-9]+ B of heap room left$' <<<"$out" ||
  { echo "FAIL heap-room: the memory report does not name the refused calloc:"; echo "$out"; exit 1; }
echo "ok   the rig names the refused calloc (size and caller)"
[[ -n $hostdir ]] || exit 0
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
for toy in $("$(dirname "$0")/../../tools/toys.sh" "$console"); do
  use=$("$rig" "$console/$toy/$toy.elf" --frames 3 --seed 1 --memory --quiet | sed -nE 's/^heap use +([0-9]+) B.*/\1/p')
  [[ -n $use ]] || { echo "FAIL heap-room: no heap use from the rig for $toy"; exit 1; }
  ((use > 0)) || { echo "ok   $toy takes no heap"; continue; }
  run() { "$hostdir/$toy/$toy" --headless --rng console --frames 3 --seed 1 "$@"; }
  run --dump "$tmp/free.bin" 2>/dev/null || exit 1
  run --heap-room "$use" --dump "$tmp/at.bin" 2>"$tmp/at.log" || exit 1
  run --heap-room $((use - 1)) --dump "$tmp/over.bin" 2>"$tmp/over.log" || exit 1
  if ! cmp -s "$tmp/free.bin" "$tmp/at.bin" || grep -q warning "$tmp/at.log"; then
    echo "FAIL heap-room: $toy in the $use B its console image uses: other frames, or $(cat "$tmp/at.log")"; exit 1
  fi
  if ! grep -qE '^warning: calloc of [0-9]+ B failed' "$tmp/over.log" || cmp -s "$tmp/free.bin" "$tmp/over.bin"; then
    echo "FAIL heap-room: $toy in one byte less ($((use - 1)) B): no refused allocation: $(cat "$tmp/over.log")"; exit 1
  fi
  echo "ok   $toy: the desktop gives it the $use B of heap its console image uses, and refuses one byte less"
done
