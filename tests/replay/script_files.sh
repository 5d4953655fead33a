#!/usr/bin/env bash
# Scripts as files, through the player: a header known by its form, its faults refused with the line, a
# torn last line left out with a note, a continuation that must agree with its run, a device bounded, a
# trace behind a byte order mark, a script rewritten while it plays. Each row says what must hold.
set -u
bin=$(realpath "$1")
toy=$(basename "$bin")
frame=$("$(dirname "$0")/../../tools/hardware.sh" frame-bytes)  # one mode-13 frame's bytes, a dump's unit
tmp=$(mktemp -d)
cleanup() { for p in $(jobs -p); do kill "$p" 2>/dev/null; done; rm -rf "$tmp"; }
trap cleanup EXIT
cd "$tmp" || exit 1
fail=0
no() { echo "FAIL: $*"; fail=1; }
# Each run's memory is bounded, so that a build that reads on without end fails rather than swaps; a
# sanitizer's build maps terabytes of shadow up front and is bounded by its own allocator instead.
vmem=4000000
if ldd "$bin" 2>/dev/null | grep -q libasan || nm "$bin" 2>/dev/null | grep -q ' __asan_init'; then vmem=unlimited; fi
T=$toy
# exit | what the run says (empty: nothing in particular) | frames in the dump (empty: no dump) | s.txt as
# printf gives it | arguments beyond --headless --script s.txt --dump d.bin ("," separated)
cases=$(cat <<EOT
0||5|# seed=3 frames=5\n0 press a\n|
0||4|#frames=4\n|
2|s.txt:1: header key 'seed' given twice||# program=$T seed=3 seed=4 frames=5\n|
2|s.txt:1: unknown header key 'sed'||# program=$T sed=3 frames=5\n|
2|s.txt:1: header word 'frames' is not key=value||# program=$T frames\n|
2|s.txt:3: a second header line (the first is line 1)||# program=$T frames=5\n0 press a\n# seed=9\n|
0|note: s.txt:3: the last line has no line end and does not read|5|# program=$T seed=3 frames=5\n0 press a\n2 rel|
0|note: s.txt:3: the last line has no line end|5|# program=$T seed=3 frames=5\n0 press a\n2 serial x1\\\\x4|
0|note: s.txt:3: the last line has no line end|5|# program=$T seed=3 frames=5\n0 press a\n12 press a|
2|s.txt:3: unknown action 'rel'||# program=$T seed=3 frames=5\n0 press a\n2 rel\n|
2|a.txt:1: seed=9, but the run it continues plays seed 3||# program=$T seed=3 frames=9\n0 press a\n|--from,2,--script-after,a.txt,--frames,4;# program=$T seed=9 frames=9\n
2|a.txt:1: rng=console, but the run it continues plays rng=host||# program=$T seed=3 frames=9\n|--from,2,--script-after,a.txt,--frames,4;# program=$T seed=3 frames=9 rng=console\n
2|a.txt:1: the desktop's generator (rng=host), but the run it continues plays rng=console||# program=$T seed=3 frames=9 rng=console\n|--from,2,--script-after,a.txt,--frames,4;# program=$T seed=3 frames=9\n
2|a.txt:1: the script is for 'other'||# program=$T seed=3 frames=9\n|--from,2,--script-after,a.txt,--frames,4;# program=other seed=3 frames=9\n
0||4|# program=$T seed=3 frames=9\n|--from,2,--script-after,a.txt,--frames,4;# program=$T seed=3 frames=9\n5 press a\n
EOT
)
while IFS='|' read -r rc said frames text rest; do
  args=() after=""
  if [[ -n $rest ]]; then
    IFS=',' read -r -a args <<<"${rest%%;*}"
    after=${rest#*;}
    printf "$after" >a.txt
  fi
  printf "$text" >s.txt
  rm -f d.bin
  out=$(ulimit -v "$vmem"; timeout 20 "$bin" --headless --script s.txt --dump d.bin "${args[@]}" 2>&1 </dev/null); got=$?
  row="'$(printf %q "$text")' ${args[*]}"
  [[ $got == "$rc" ]] || no "$row exited $got, not $rc: $out"
  [[ -z $said || $out == *"$said"* ]] || no "$row said '$out', not '$said'"
  [[ -z $frames ]] || [[ $(stat -c %s d.bin 2>/dev/null) == $((frames * frame)) ]] || no "$row: the dump is not $frames frames: $out"
done <<<"$cases"

# A device is bounded, with what to do instead (memory bounded here too, so a build that reads on fails).
out=$(ulimit -v "$vmem"; timeout 60 "$bin" --headless --frames 3 --script /dev/zero 2>&1); rc=$?
[[ $rc == 2 && $out == *"more than 256 MB from a pipe or device"* ]] || no "--script /dev/zero: exit $rc: ${out:0:300}"

# A trace saved with a byte order mark is read, as a script is.
printf '\xEF\xBB\xBF0 x10y20z1000#\n' >bom-trace.txt
out=$("$bin" --headless --frames 3 --tilt trace bom-trace.txt --record-session bt.txt 2>&1); rc=$?
[[ $rc == 0 ]] && grep -qF 'serial x10y20z1000#' bt.txt || no "a trace behind a BOM: exit $rc: $out"

# A script rewritten in place while it plays ends the run with the reason, not with another run's outputs.
printf '# program=%s seed=3 frames=1000000\n0 press a\n999999 release a\n' "$toy" >long.txt
"$bin" --headless --script long.txt --dump long.bin >long.log 2>&1 &
pid=$!
for _ in $(seq 200); do compgen -G 'long.bin.*.partial' >/dev/null && break; sleep 0.01; done
python3 -c "
f = open('long.txt', 'r+b'); f.seek(-9, 2); f.write(b'press   a'); f.close()"
wait $pid; rc=$?
[[ $rc != 0 ]] && grep -q "changed while it was read" long.log || no "a script rewritten while it played: exit $rc: $(cat long.log)"
exit $fail
