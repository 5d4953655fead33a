#!/usr/bin/env bash
# The console's heap room against the desktop's model of it (HeapRoomCheck.cpp), and the rig naming the
# allocation the console refuses: its size and its caller, as a warning and in the memory report.
#   heap-room.sh RIG CONSOLE_BUILD_DIR
set -u
[[ $# == 2 ]] || { echo "usage: $0 RIG CONSOLE_BUILD_DIR" >&2; exit 2; }
rig=$1 elf=$2/platform/console/heap_room_check.elf
bash "$(dirname "$0")/check-firmware.sh" "$rig" "$elf" \
  "the console's heap takes the largest block the desktop's model fits and refuses one byte more" \
  "1 one byte over was given, 2 the largest was refused, 4 it was not zeroed" || exit 1
out=$("$rig" "$elf" --frames 1 --seed 1 --memory --quiet 2>&1)
grep -qE '^warning: frame 0: calloc of [0-9]+ B failed, called from main: the heap is too small$' <<<"$out" ||
  { echo "FAIL heap-room: the rig did not name the refused calloc in a warning:"; echo "$out"; exit 1; }
grep -qE '^calloc FAILED: [0-9]+ B asked for by main, with [0-9]+ B of heap room left$' <<<"$out" ||
  { echo "FAIL heap-room: the memory report does not name the refused calloc:"; echo "$out"; exit 1; }
echo "ok   the rig names the refused calloc (size and caller)"
