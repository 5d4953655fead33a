#!/usr/bin/env bash
# The board's memset in the rig: the firmware built from MemsetCheck.cpp paints its first frames with
# the mask of the checks that failed (0: all held).
#   memset.sh RIG CONSOLE_BUILD_DIR
set -u
[[ $# == 2 ]] || { echo "usage: $0 RIG CONSOLE_BUILD_DIR" >&2; exit 2; }
rig=$1 console=$2
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
"$rig" "$console/platform/console/memset_check.elf" --frames 2 --seed 1 --dump "$tmp/frames" --quiet || exit 1
values=$(od -An -tu1 -v "$tmp/frames" | tr -s ' ' '\n' | sed '/^$/d' | sort -u | tr '\n' ' ')
if [[ $(stat -c %s "$tmp/frames") == 19360 && $values == "0 " ]]; then
  echo "ok   memset fills exactly its bytes and returns its pointer (every alignment, 0 to 383 bytes)"
else
  echo "FAIL memset: failed-check mask ${values}(1 wrong return value, 2 a byte not filled with the value, 4 a byte outside touched)"
  exit 1
fi
