#!/usr/bin/env bash
# Configures a preset and builds targets in it for the run command: quiet when all is well, cmake's own
# words when something fails, and the compiler's progress lines while a build has work to do.
#   tools/build.sh PRESET [TARGET...]    (no target: everything; jobs: CMAKE_BUILD_PARALLEL_LEVEL, else every core)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
preset=$1; shift
build=$root/build/$preset
log=$(mktemp); trap 'rm -f "$log"' EXIT
[[ -f $build/CMakeCache.txt ]] || echo "Configuring the $preset build in $build" >&2
cmake --preset "$preset" -S "$root" >"$log" 2>&1 || { cat "$log" >&2; echo "configuring $preset failed (above)" >&2; exit 1; }
jobs=$("$root/tools/jobs.sh")
targets=()
for t in "$@"; do targets+=(--target "$t"); done
# Make prints a percentage line for each file it compiles and none when everything is up to date.
cmake --build "$build" "${targets[@]}" -j "$jobs" 2>&1 | tee "$log" |
  grep --line-buffered -E '^\[ *[0-9]+%\] (Building|Linking)' >&2 ||
  { [[ ${PIPESTATUS[0]} == 0 ]] || { cat "$log" >&2; echo "building $preset ${*:-} failed (above)" >&2; exit 1; }; }
