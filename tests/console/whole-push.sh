#!/usr/bin/env bash
# The refresh's whole-screen path: a firmware built with a low whole-push estimate gives up on the runs
# part-way down most frames and sends the rest of the screen whole. Its frames must still equal the
# desktop build's, and its refresh must have cost far more than the normal build's (or the path never ran).
#   whole-push.sh RIG NORMAL_CONSOLE_DIR LOW_ESTIMATE_CONSOLE_DIR HOST_BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
[[ $# == 4 ]] || { echo "usage: $0 RIG NORMAL_CONSOLE_DIR LOW_ESTIMATE_CONSOLE_DIR HOST_BUILD_DIR" >&2; exit 2; }
rig=$1 normal=$2 low=$3 hostdir=$4
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
fail=0
bash "$here/equal-frames.sh" "$rig" "$low" "$hostdir" || fail=1
case=$here/cases/t_scatter_session.txt
for build in normal low; do
  dir=${!build}
  "$rig" "$dir/tiltsand/tiltsand.elf" --script "$case" --stats "$tmp/$build.csv" --quiet >/dev/null || fail=1
done
if python3 - "$tmp/normal.csv" "$tmp/low.csv" <<'PY'
import csv, sys
total = lambda f: sum(int(r['refresh_cycles']) for r in list(csv.DictReader(open(f)))[1:])
normal, low = total(sys.argv[1]), total(sys.argv[2])
print(f'refresh cycles of the scatter session: {normal} normal, {low} with the low estimate')
sys.exit(0 if low > 2 * normal else 1)
PY
then echo "ok   the low estimate sends frames whole part-way"; else echo "FAIL the low estimate never sent a frame whole"; fail=1; fi
exit $fail
