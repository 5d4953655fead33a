#!/usr/bin/env bash
# The console's runs of draws in the rig: the firmware built from RandomPairsCheck.cpp paints its first
# frames with the mask of the checks that failed (0: all held).
#   random-pairs.sh RIG CONSOLE_BUILD_DIR
set -u
[[ $# == 2 ]] || { echo "usage: $0 RIG CONSOLE_BUILD_DIR" >&2; exit 2; }
rig=$1 console=$2
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
"$rig" "$console/platform/console/random_pairs_check.elf" --frames 2 --seed 1 --dump "$tmp/frames" --quiet || exit 1
values=$(od -An -tu1 -v "$tmp/frames" | tr -s ' ' '\n' | sed '/^$/d' | sort -u | tr '\n' ' ')
if [[ $(stat -c %s "$tmp/frames") == 19360 && $values == "0 " ]]; then
  echo "ok   randomPairs draws as random(a), random(b) one at a time (8 divisor pairs, 4 seeds, 0 to 300 pairs)"
else
  echo "FAIL randomPairs: failed-check mask ${values}(1 a wrong remainder, 2 written past the run, 4 the state left wrong)"
  exit 1
fi
