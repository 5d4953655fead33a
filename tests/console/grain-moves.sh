#!/usr/bin/env bash
# The console's common move of the grain bed in the rig (GrainMovesCheck.cpp).
#   grain-moves.sh RIG CONSOLE_BUILD_DIR
set -u
[[ $# == 2 ]] || { echo "usage: $0 RIG CONSOLE_BUILD_DIR" >&2; exit 2; }
exec bash "$(dirname "$0")/check-firmware.sh" "$1" "$2/platform/console/grain_moves_check.elf" \
  "consoleGrainMoves moves as moveGrains (600 random beds of up to 100 grains, walls, taken cells, the whole velocity range)" \
  "1 grains differ, 2 bitmaps differ, 4 other() handed other grains, 8 a path too rarely taken"
