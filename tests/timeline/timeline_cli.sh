#!/usr/bin/env bash
# The headless forms of going on from a frame: --from N with a live board records a branch that replays
# frame for frame; --script-after plays a second script's events from frame N; --from without anything
# to go on with is refused.
#   timeline_cli.sh TOY...
set -u
frame=$("$(dirname "$0")/../../tools/hardware.sh" frame-bytes)  # one mode-13 frame's bytes, a dump's unit
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL $*"; fail=1; }
for bin in "$@"; do
  toy=$(basename "$bin")
  # Two sessions of 300 frames: board lines, test mode on and off, left held.
  python3 - "$tmp" "$toy" <<'PY'
import random, sys
folder, toy = sys.argv[1:]
for name, seed in (("a", 1), ("b", 2)):
    r = random.Random(seed)
    out = ["# program=%s seed=9 frames=300" % toy]
    for f in range(300):
        if r.random() < 0.3:
            out.append("%d serial x%dy%dz0#\\r\\n" % (f, r.randint(-1000, 1000), r.randint(-1000, 1000)))
        if f % 50 == 7:
            out.append("%d %s c" % (f, "press" if f % 100 == 7 else "release"))
        if f % 70 == 30:
            out.append("%d %s left" % (f, "press" if f % 140 == 30 else "release"))
    open("%s/%s.txt" % (folder, name), "w").write("\n".join(out) + "\n")
PY
  # Refused, each with its reason and exit 2.
  while IFS='|' read -r args want; do
    # shellcheck disable=SC2086
    out=$("$bin" $args 2>&1); rc=$?
    [[ $rc == 2 && $out == *"$want"* ]] || bad "$toy $args: exit $rc, '$out' (want 2 and '$want')"
  done <<EOT
--headless --script $tmp/a.txt --from 100|--from N goes on live from frame N
--headless --from 100 --tilt demo --frames 5|give --script FILE
--headless --script $tmp/a.txt --script-after $tmp/b.txt|give --from N
--headless --script $tmp/a.txt --from 0 --tilt demo|--from:
EOT
  # --script-after: the first script's frames before 150, then the second's, as one script would give them.
  "$bin" --headless --script "$tmp/a.txt" --from 150 --script-after "$tmp/b.txt" --dump "$tmp/after.bin" || bad "$toy: --script-after"
  { head -n 1 "$tmp/a.txt"; awk '!/^#/ && $1 < 150' "$tmp/a.txt"; awk '!/^#/ && $1 >= 150' "$tmp/b.txt"; } >"$tmp/joined.txt"
  "$bin" --headless --script "$tmp/joined.txt" --dump "$tmp/joined.bin" || bad "$toy: joined script"
  cmp -s "$tmp/after.bin" "$tmp/joined.bin" || bad "$toy: --script-after differs from the joined script"
  [[ $(stat -c %s "$tmp/after.bin") == $((300 * frame)) ]] || bad "$toy: --script-after ran $(($(stat -c %s "$tmp/after.bin") / frame)) frames"
  # --from with the demo board: the script's 120 frames, then live; the session recorded replays it all.
  "$bin" --headless --script "$tmp/a.txt" --from 120 --tilt demo --frames 400 --record-session "$tmp/branch.txt" \
    --dump "$tmp/branch.bin" >/dev/null || bad "$toy: --from with --tilt demo"
  "$bin" --headless --script "$tmp/branch.txt" --dump "$tmp/replay.bin" >/dev/null || bad "$toy: replaying the branch"
  cmp -s "$tmp/branch.bin" "$tmp/replay.bin" || bad "$toy: the recorded branch replays otherwise"
  "$bin" --headless --script "$tmp/a.txt" --frames 120 --dump "$tmp/first.bin" || bad "$toy: the script's first frames"
  cmp -s -n $((120 * frame)) "$tmp/first.bin" "$tmp/branch.bin" || bad "$toy: --from changed the script's frames"
  # Past frame 120 the demo board's lines, not the script's, reach the toy (and the script's held c goes).
  awk '!/^#/ && $1 >= 120 && / serial / && !/ serial x-?[0-9]+y-?[0-9]+z0#/ {n++} END {exit n ? 0 : 1}' "$tmp/branch.txt" \
    || bad "$toy: no demo board lines after frame 120"
  grep -q '^120 release c$' "$tmp/branch.txt" || bad "$toy: the script's held c was not let go at frame 120"
  [[ $fail == 0 ]] && echo "ok   $toy: --from and --script-after"
done
exit $fail
