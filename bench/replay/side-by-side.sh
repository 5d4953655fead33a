#!/usr/bin/env bash
# The headless replay's frames a second of two builds of a toy, side by side: each replays the same
# session in turn, ROUNDS times, and the best run of each counts (the machine is shared and noisy).
#   side-by-side.sh BEFORE_EXECUTABLE AFTER_EXECUTABLE [FRAMES] [ROUNDS]
# The session: a board line every frame, a button every 60, on the console's generator and maths.
set -euo pipefail
(($# >= 2)) || { echo "usage: $0 BEFORE_EXECUTABLE AFTER_EXECUTABLE [FRAMES] [ROUNDS]" >&2; exit 2; }
before=$1 after=$2 frames=${3:-20000} rounds=${4:-5}
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
program=$(basename "$after")
python3 - "$tmp/s.txt" "$program" "$frames" <<'PY'
import sys
path, program, frames = sys.argv[1], sys.argv[2], int(sys.argv[3])
with open(path, 'w') as f:
    f.write(f'# program={program} seed=3 frames={frames} rng=console\n')
    for fr in range(1, frames):
        if fr % 60 == 0: f.write(f'{fr} press c\n' if fr % 120 == 0 else f'{fr} release c\n')
        f.write(f'{fr} serial x{(fr * 7) % 900 - 450}y{(fr * 13) % 900 - 450}z1000#\\r\\n\n')
PY
best() { python3 -c "import sys; print(min(map(float, sys.argv[1:])))" "$@"; }
tb=() ta=()
for ((r = 0; r < rounds; r++)); do
  for which in before after; do
    bin=$before; [[ $which == after ]] && bin=$after
    s=$(date +%s.%N); "$bin" --headless --script "$tmp/s.txt" >/dev/null; e=$(date +%s.%N)
    t=$(python3 -c "print($e - $s)")
    [[ $which == before ]] && tb+=("$t") || ta+=("$t")
  done
done
b=$(best "${tb[@]}") a=$(best "${ta[@]}")
python3 -c "
b, a, n = $b, $a, $frames
print(f'before: {n / b:9.0f} frames/s (best of $rounds: {b:.3f} s)')
print(f'after:  {n / a:9.0f} frames/s (best of $rounds: {a:.3f} s)')
print(f'after / before: {b / a:.3f}')"
