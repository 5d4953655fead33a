#!/usr/bin/env bash
# The board's memset in the rig (MemsetCheck.cpp).
#   memset.sh RIG CONSOLE_BUILD_DIR
set -u
[[ $# == 2 ]] || { echo "usage: $0 RIG CONSOLE_BUILD_DIR" >&2; exit 2; }
exec bash "$(dirname "$0")/check-firmware.sh" "$1" "$2/platform/console/memset_check.elf" \
  "memset fills exactly its bytes and returns its pointer (every alignment, 0 to 383 bytes)" \
  "1 wrong return value, 2 a byte not filled with the value, 4 a byte outside touched"
