#!/usr/bin/env bash
# Builds and runs every test: the desktop build optimised and with sanitizers (console rig included,
# warnings as errors), the fuzz targets for a bounded number of inputs, then the further steps in
# tools/test-steps (console firmware, browser, ...). Build and test jobs: CMAKE_BUILD_PARALLEL_LEVEL
# (and CTEST_PARALLEL_LEVEL for the tests) when set, else every core.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
# What ./run.sh installs, then what the tests add, the console and web steps' lists and the release's.
"$here/tools/setup.sh" tools/deps/{host,desktop,test,console,web,npm,release}.txt
jobs=$(tools/jobs.sh)
configure() {  # quiet unless it fails
  local log
  log=$(cmake --preset "$1" 2>&1) || { echo "$log" >&2; echo "configuring $1 failed" >&2; return 1; }
}
for preset in ci-host ci-host-asan fuzz; do
  echo "== $preset" >&2
  configure "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "${CTEST_PARALLEL_LEVEL:-$jobs}"
done
# The steps configure the console and web presets; these are their warnings-as-errors forms.
export POKITTO_CONSOLE_PRESET=ci-console POKITTO_WEB_PRESET=ci-web
for step in tools/test-steps/*.sh; do
  [[ -e $step ]] || continue
  echo "== $(basename "$step" .sh)" >&2
  bash "$step"
done
echo "all tests passed" >&2
