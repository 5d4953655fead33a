#!/usr/bin/env bash
# Builds and runs every test: the desktop build optimised and with sanitizers (console rig included,
# warnings as errors), the fuzz targets for a bounded number of inputs, then the further steps in
# tools/test-steps (console firmware, browser, ...).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
"$here/tools/setup.sh" tools/deps/*.txt
jobs=$(nproc)
configure() {  # quiet unless it fails
  local log
  log=$(cmake --preset "$1" 2>&1) || { echo "$log" >&2; echo "configuring $1 failed" >&2; return 1; }
}
for preset in ci-host ci-host-asan fuzz; do
  echo "== $preset" >&2
  configure "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
# The steps configure the console and web presets; these are their warnings-as-errors forms.
export POKITTO_CONSOLE_PRESET=ci-console POKITTO_WEB_PRESET=ci-web
for step in tools/test-steps/*.sh; do
  [[ -e $step ]] || continue
  echo "== $(basename "$step" .sh)" >&2
  bash "$step"
done
echo "all tests passed" >&2
