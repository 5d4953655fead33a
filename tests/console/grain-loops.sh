#!/usr/bin/env bash
# The console's loops of the grain bed in the rig (GrainLoopsCheck.cpp).
#   grain-loops.sh RIG CONSOLE_BUILD_DIR
set -u
[[ $# == 2 ]] || { echo "usage: $0 RIG CONSOLE_BUILD_DIR" >&2; exit 2; }
exec bash "$(dirname "$0")/check-firmware.sh" "$1" "$2/platform/console/grain_loops_check.elf" \
  "grainMoveLoop moves as moveGrains, grainPlaceLoop places as placeGrains (600 random beds each: walls, taken cells, the whole velocity range)" \
  "1 grains differ, 2 bitmaps differ, 4 other() handed other grains or the placement ended elsewhere, 8 a path too rarely taken"
