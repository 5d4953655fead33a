#!/usr/bin/env bash
# The board's critical sections against PRIMASK, in the rig (IrqLockCheck.cpp).
#   irq-lock.sh RIG CONSOLE_BUILD_DIR
set -u
[[ $# == 2 ]] || { echo "usage: $0 RIG CONSOLE_BUILD_DIR" >&2; exit 2; }
exec bash "$(dirname "$0")/check-firmware.sh" "$1" "$2/platform/console/irq_lock_check.elf" \
  "irqLock/irqUnlock keep PRIMASK (nested, and inside masked code)" \
  "1 start or extra unlock, 2 nested unlock unmasked, 4 outermost unlock did not unmask, 8 unlock inside masked code unmasked"
