#!/usr/bin/env bash
# The rig's own files, by the player's rules: no output over an input or another output, outputs put in
# place whole at the end, a fault or a signal (an existing file untouched until then), every folder and
# number checked before the run, one writer a destination, and a script's header read as every board
# reads it. Each row says what must hold; the inputs may not change.
#   rig-files.sh RIG CONSOLE_BUILD_DIR
set -u
set -m  # background runs in their own process groups, so that a signal reaches them as at a terminal
[[ $# == 2 ]] || { echo "usage: $0 RIG CONSOLE_BUILD_DIR" >&2; exit 2; }
rig=$(realpath "$1") console=$(realpath "$2")
frame=$("$(dirname "$0")/../../tools/hardware.sh" frame-bytes)  # one mode-13 frame's bytes, a dump's unit
tmp=$(mktemp -d)
cleanup() { for p in $(jobs -p); do kill "$p" 2>/dev/null; done; rm -rf "$tmp"; }
trap cleanup EXIT
cd "$tmp" || exit 1
fail=0
no() { echo "FAIL: $*"; fail=1; }
cp "$console/tiltsand/tiltsand.elf" fw.elf
cp fw.elf keep.elf
printf '# program=tiltsand seed=3 frames=4 rng=console\n0 press a\n' >s.txt
cp s.txt keep.txt
printf '# program=grainflow seed=3 frames=4 rng=console\n' >other.txt
printf '# program=tiltsand seed=3 frames=4\n' >host.txt

# exit | what the rig says | arguments after fw.elf ("|" separated). Nothing but the named outputs may appear.
cases=$(cat <<EOT
1|--png fw.elf is the firmware file fw.elf; refusing to write over an input|--frames|2|--png|fw.elf
1|--dump s.txt is the --script file s.txt|--script|s.txt|--dump|s.txt
1|--stats s.txt is the --script file s.txt|--script|s.txt|--stats|s.txt
1|--profile s.txt is the --script file|--script|s.txt|--profile|s.txt
1|--dump d.bin and --png d.bin are the same file|--frames|2|--dump|d.bin|--png|d.bin
1|--stats ./x.csv and --profile x.csv are the same file|--frames|2|--stats|./x.csv|--profile|x.csv
1|cannot write nodir/x.png: cannot create files in nodir: No such file or directory|--frames|2|--png|nodir/x.png
1|cannot write nodir/x.csv: cannot create files in nodir|--frames|2|--stats|x.csv|--profile|nodir/x.csv
2|--frames: '-1' is negative; give 1..4294967295|--frames|-1
2|--frames: '4294967296' is out of range|--frames|4294967296
2|--frames: '100000000000000000000000' is out of range|--frames|100000000000000000000000
2|--frames: '0' is out of range|--frames|0
2|--frames: '2^32' is not a number|--frames|2^32
2|--seed: '4294967296' is out of range; give 0..4294967295|--frames|2|--seed|4294967296
2|--profile-frames: '-3' is negative|--frames|2|--profile|p.csv|--profile-frames|-3
1|other.txt:1: the script is for 'grainflow', not tiltsand|--script|other.txt
0|note: host.txt:1: recorded with no rng= in its header: the desktop's generator, played with the console's|--script|host.txt
EOT
)
while IFS= read -r row; do
  IFS='|' read -r -a f <<<"$row"
  out=$(timeout 60 "$rig" fw.elf --quiet "${f[@]:2}" 2>&1 </dev/null); rc=$?
  [[ $rc == "${f[0]}" ]] || no "'${f[*]:2}' exited $rc, not ${f[0]}: $out"
  [[ $out == *"${f[1]}"* ]] || no "'${f[*]:2}' said '$out', not '${f[1]}'"
  cmp -s fw.elf keep.elf && cmp -s s.txt keep.txt || no "'${f[*]:2}' changed an input"
  left=$(ls -A | grep -vxE 'fw.elf|keep.elf|s.txt|keep.txt|other.txt|host.txt')
  [[ ${f[0]} != 0 && -n $left ]] && no "'${f[*]:2}' wrote $left"
  rm -f $left
  cp keep.elf fw.elf; cp keep.txt s.txt
done <<<"$cases"

# An existing output stays as it was until the run ends; a signal ends the run with every output whole,
# the frames so far in each.
for sig in TERM INT HUP; do
  echo old >d.bin; echo old >p.png; echo old >st.csv
  "$rig" fw.elf --quiet --frames 4000000000 --dump d.bin --png p.png --stats st.csv >run.log 2>&1 &
  pid=$!
  for _ in $(seq 500); do [[ -s $(compgen -G 'd.bin.*.partial') ]] && break; sleep 0.02; done
  [[ $(cat d.bin) == old && $(cat st.csv) == old ]] || no "SIG$sig: an output was touched before the run ended"
  kill -$sig $pid; wait $pid; rc=$?
  frames=$(( $(wc -l <st.csv) - 1 ))
  [[ $rc == 0 ]] && grep -q "stopped by signal" run.log || no "SIG$sig: exit $rc: $(cat run.log)"
  (( frames > 0 )) && [[ $(stat -c %s d.bin) == $((frames * frame)) ]] || no "SIG$sig: $frames frames of stats, a dump of $(stat -c %s d.bin) bytes"
  [[ $(head -c 4 p.png | tail -c 3) == PNG ]] || no "SIG$sig: no picture"
  ls -A | grep -q partial && { no "SIG$sig left $(ls -A | grep partial)"; rm -f ./*partial; }
done
rm -f d.bin p.png st.csv run.log

# One writer a destination: a second rig writing what a live one writes is refused with its PID.
"$rig" fw.elf --quiet --frames 4000000000 --stats same.csv >run.log 2>&1 &
pid=$!
for _ in $(seq 500); do compgen -G 'same.csv.*.partial' >/dev/null && break; sleep 0.02; done
out=$("$rig" fw.elf --quiet --frames 2 --stats same.csv 2>&1); rc=$?
[[ $rc == 1 && $out == *"another run (PID $pid) is writing it"* ]] || no "two rigs on one --stats: exit $rc: $out"
kill -TERM $pid; wait $pid
[[ -s same.csv ]] || no "the first rig's stats after the second was refused"
exit $fail
