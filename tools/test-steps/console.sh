#!/usr/bin/env bash
# Console firmware: builds both images (with the size report), runs them in the console rig, checks
# them frame for frame against the desktop build, and prints the performance report. Runs after the
# host presets, so the rig is already built in build/host.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
out=${POKITTO_BUILD_ROOT:-build}
host=$out/host console=$out/console
rig=$host/tools/rig/console-rig
cmake --build "$host" --target console-rig -j "$(tools/jobs.sh)"
cmake --preset "${POKITTO_CONSOLE_PRESET:-console}" -B "$console" -DPOKITTO_RIG="$root/$rig" >/dev/null
cmake --build "$console" -j "$(tools/jobs.sh)"
mapfile -t toys < <(tools/toys.sh "$console")
for toy in "${toys[@]}"; do
  "$rig" "$console/$toy/$toy.elf" --frames 120 --seed 5 --png "$console/$toy.png"
done
bash tests/console/rig-checks.sh "$rig" "$console"
bash tests/console/rig-files.sh "$rig" "$console"
bash tests/console/image-checks.sh "$console"
bash tests/console/fault-screen.sh "$rig" "$console"
bash tests/console/long-slices.sh "$rig" "$console"
bash tests/console/irq-lock.sh "$rig" "$console"
bash tests/console/memset.sh "$rig" "$console"
bash tests/console/heap-room.sh "$rig" "$console" "$host"
bash tests/console/random-pairs.sh "$rig" "$console"
bash tests/console/words-differ.sh "$rig" "$console"
bash tests/console/grain-loops.sh "$rig" "$console"
bash tests/console/speed-limit.sh "$rig" "$console"
bash tests/console/placement.sh "$rig" "$console"
bash tests/console/newlib-maths.sh "$rig" "$console" "$host"
bash tests/console/newlib-sqrtf.sh "$rig" "$console"
bash tests/console/equal-frames.sh "$rig" "$console" "$host"
python3 tests/console/serial_line.py "$rig" "$console" "$host"
# Again with a refresh that soon gives up on the runs and sends the rest of the screen whole.
cmake --preset "${POKITTO_CONSOLE_PRESET:-console}" -B "$out/console-whole" -DPOKITTO_RIG="$root/$rig" -DPOKITTO_REFRESH_FULL_COST=1500 >/dev/null
cmake --build "$out/console-whole" -j "$(tools/jobs.sh)" >/dev/null
bash tests/console/whole-push.sh "$rig" "$console" "$out/console-whole" "$host"
bash tests/console/strict.sh "$rig" "$console"
bash tests/console/cost-model.sh "$rig" "$console"
python3 bench/console/report.py "$rig" "$console"
