#!/usr/bin/env bash
# The refresh's palette check in the rig (WordsDifferCheck.cpp).
#   words-differ.sh RIG CONSOLE_BUILD_DIR
set -u
[[ $# == 2 ]] || { echo "usage: $0 RIG CONSOLE_BUILD_DIR" >&2; exit 2; }
exec bash "$(dirname "$0")/check-firmware.sh" "$1" "$2/platform/console/words_differ_check.elf" \
  "consoleWordsDiffer (the palette check) finds a changed bit in any word of 1 to 40 groups, and nothing past them" \
  "1 a change not found, 2 an equal run reported different"
