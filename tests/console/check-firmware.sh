#!/usr/bin/env bash
# A check firmware in the rig: it paints its first two frames with the mask of the checks that failed
# (0: all held).
#   check-firmware.sh RIG ELF WHAT LEGEND    (WHAT is printed on success, LEGEND names the mask's bits)
set -u
[[ $# == 4 ]] || { echo "usage: $0 RIG ELF WHAT LEGEND" >&2; exit 2; }
rig=$1 elf=$2 what=$3 legend=$4
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
"$rig" "$elf" --frames 2 --seed 1 --dump "$tmp/frames" --quiet || exit 1
values=$(od -An -tu1 -v "$tmp/frames" | tr -s ' ' '\n' | sed '/^$/d' | sort -u | tr '\n' ' ')
if [[ $(stat -c %s "$tmp/frames") == 19360 && $values == "0 " ]]; then
  echo "ok   $what"
else
  echo "FAIL ${what%% *}: failed-check mask ${values}($legend)"
  exit 1
fi
