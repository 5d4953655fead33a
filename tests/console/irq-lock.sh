#!/usr/bin/env bash
# The board's critical sections against PRIMASK, in the rig: the firmware built from IrqLockCheck.cpp
# paints its first two frames with the mask of the checks that failed (0: all held).
#   irq-lock.sh RIG CONSOLE_BUILD_DIR
set -u
[[ $# == 2 ]] || { echo "usage: $0 RIG CONSOLE_BUILD_DIR" >&2; exit 2; }
rig=$1 console=$2
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
"$rig" "$console/platform/console/irq_lock_check.elf" --frames 2 --seed 1 --dump "$tmp/frames" --quiet || exit 1
values=$(od -An -tu1 -v "$tmp/frames" | tr -s ' ' '\n' | sed '/^$/d' | sort -u | tr '\n' ' ')
if [[ $(stat -c %s "$tmp/frames") == 19360 && $values == "0 " ]]; then
  echo "ok   irqLock/irqUnlock keep PRIMASK (nested, and inside masked code)"
else
  echo "FAIL irqLock/irqUnlock: failed-check mask ${values}(1 start or extra unlock, 2 nested unlock unmasked, 4 outermost unlock did not unmask, 8 unlock inside masked code unmasked)"
  exit 1
fi
