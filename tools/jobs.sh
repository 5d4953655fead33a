#!/usr/bin/env bash
# How many build jobs the scripts run: CMAKE_BUILD_PARALLEL_LEVEL when set (cmake's own variable, so a
# bare `cmake --build` agrees), else every core.
set -euo pipefail
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || { echo "CMAKE_BUILD_PARALLEL_LEVEL='$jobs' is not a number of jobs" >&2; exit 2; }
echo "$jobs"
