#!/usr/bin/env bash
# The console C library's sinf and cosf against the host's form of them (platform/replay/NewlibMaths.cpp),
# which the desktop and web builds compute in console mode. The check firmware (NewlibMathsCheck.cpp)
# evaluates the library in the rig over every angle the toys' left/right stepping reaches within
# |angle| <= 400 (found by closure from 0.0, reachable_angles.py) and over samples beyond (a walk of the
# same stepping out to |angle| ~ 34,000, floats next to multiples of pi/2, the algorithm's range edges,
# floats of every exponent), and sends the bits out in its frames; newlib-maths-compare finds the
# reachable angles for itself and requires every bit to agree.
#   newlib-maths.sh RIG CONSOLE_BUILD_DIR HOST_BUILD_DIR
set -u
[[ $# == 3 ]] || { echo "usage: $0 RIG CONSOLE_BUILD_DIR HOST_BUILD_DIR" >&2; exit 2; }
rig=$1 console=$2 hostdir=$3
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
# 115,109 inputs of 12 bytes at 4,840 bytes a frame: 286 frames, then blank ones.
if ! "$rig" "$console/platform/console/newlib_maths_check.elf" --frames 300 --seed 1 --dump "$tmp/frames" --quiet \
    >"$tmp/rig.log" 2>&1; then
  echo "FAIL newlib maths: rig: $(tail -n 1 "$tmp/rig.log")"; exit 1
fi
if verdict=$("$hostdir/tests/console/newlib-maths-compare" "$tmp/frames"); then
  echo "ok   newlib maths: $verdict"
else
  echo "FAIL newlib maths: $verdict"; exit 1
fi
