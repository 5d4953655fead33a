#!/usr/bin/env bash
# The console's runs of draws in the rig (RandomPairsCheck.cpp).
#   random-pairs.sh RIG CONSOLE_BUILD_DIR
set -u
[[ $# == 2 ]] || { echo "usage: $0 RIG CONSOLE_BUILD_DIR" >&2; exit 2; }
exec bash "$(dirname "$0")/check-firmware.sh" "$1" "$2/platform/console/random_pairs_check.elf" \
  "randomPairs draws as random(a), random(b) one at a time (13 divisor pairs, 4 seeds and 8 chosen states, 0 to 300 pairs)" \
  "1 a wrong remainder, 2 written past the run, 4 the state left wrong, 8 a chosen state not leading to its output"
