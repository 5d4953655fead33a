#!/usr/bin/env bash
# Builds and runs every test: the desktop build optimised and with sanitizers, then the further steps
# in tools/test-steps (console firmware, browser, ...).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
"$here/tools/setup.sh" tools/deps/*.txt
jobs=$(nproc)
for preset in host host-asan; do
  echo "== $preset" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build "build/$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
for step in tools/test-steps/*.sh; do
  [[ -e $step ]] || continue
  echo "== $(basename "$step" .sh)" >&2
  bash "$step"
done
echo "all tests passed" >&2
