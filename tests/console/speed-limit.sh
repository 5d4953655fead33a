#!/usr/bin/env bash
# The console's speed limit of the grain bed in the rig (SpeedLimitCheck.cpp).
#   speed-limit.sh RIG CONSOLE_BUILD_DIR
set -u
[[ $# == 2 ]] || { echo "usage: $0 RIG CONSOLE_BUILD_DIR" >&2; exit 2; }
exec bash "$(dirname "$0")/check-firmware.sh" "$1" "$2/platform/console/speed_limit_check.elf" \
  "consoleLimitSpeed limits as limitGrainSpeed (every pair to 389, 200000 of the whole range, v2's exponent and rounding edges; the first loop, 3000 runs)" \
  "1 a reachable pair differs or too few went over the limit, 2 a random pair differs, 4 a speed at an edge differs, 8 the first loop differs"
