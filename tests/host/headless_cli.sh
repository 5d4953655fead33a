#!/usr/bin/env bash
# The player's command line as users call it. Bad input: one table, each case with its exit code and the
# message it must print, and nothing may be written. Then the outputs' safety: devices and folders are
# refused, symlinks followed, a failed write leaves the old file and nothing else; and the fallback
# without a display keeps the options given.
set -u
frame=$("$(dirname "$0")/../../tools/hardware.sh" frame-bytes)  # one mode-13 frame's bytes, a dump's unit
bin=$1
# SDL's display probe leaks in libraries below it (dbus); the player's own leaks still count.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")/../desktop" && pwd)/lsan.supp"
ulimit -f 200000  # a runaway run must not fill the disk
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
fail=0
toy=$(basename "$bin")
mkdir "$tmp/dir" "$tmp/out"
printf '0 press b\n1 fly b\n' >"$tmp/bad.txt"
printf '# program=%s seed=3 frames=5\n' "$toy" >"$tmp/h.txt"
# Script headers: their numbers, and the toy they were made for; CR-only line ends are lines.
other=$([[ $toy == tiltsand ]] && echo grainflow || echo tiltsand)
printf '# program=%s seed=1 frames=-1\n' "$toy" >"$tmp/long.txt"
printf '\n# program=%s seed=abc frames=3\n' "$toy" >"$tmp/seed.txt"
printf '# program=%s seed=1 frames=3\n' "$other" >"$tmp/other.txt"
printf '# program=%s seed=1 frames=5\r0 press a\r1 fly a\r' "$toy" >"$tmp/cr.txt"

# exit code | message | arguments (fields split at "|"; "||" holds an empty argument)
cases=$(cat <<EOT
2|bad.txt:2: unknown action 'fly'|--headless|--frames|3|--script|$tmp/bad.txt|--dump|$tmp/out/d.bin
2|long.txt:1: frames must be 1..4294967295, not '-1'|--headless|--script|$tmp/long.txt|--dump|$tmp/out/d.bin
2|seed.txt:2: seed must be a number 0..4294967295, not 'abc'|--headless|--script|$tmp/seed.txt|--dump|$tmp/out/d.bin
2|other.txt:1: the script is for '$other', not $toy|--headless|--script|$tmp/other.txt|--dump|$tmp/out/d.bin
2|cr.txt:3: unknown action 'fly'|--headless|--script|$tmp/cr.txt|--dump|$tmp/out/d.bin
2|$toy: --frames: '-1' is negative|--headless|--frames|-1|--dump|$tmp/out/d.bin
2|--frames: '0' is out of range; give 1..4294967295|--headless|--frames|0|--dump|$tmp/out/d.bin
2|--frames: '99999999999999999999' is out of range|--headless|--frames|99999999999999999999|--dump|$tmp/out/d.bin
2|--frames: '4294967296' is out of range; give 1..4294967295|--headless|--frames|4294967296|--dump|$tmp/out/d.bin
2|--frames: '12x' is not a number|--headless|--frames|12x
2|--headless needs a length: --frames N|--headless|--dump|$tmp/out/d.bin
2|--seed: '' is not a number|--headless|--frames|3|--seed||--dump|$tmp/out/d.bin
2|--seed: '4294967296' is out of range; give 0..4294967295|--headless|--frames|3|--seed|4294967296
2|--seed: '+5' is not a number|--headless|--frames|3|--seed|+5
2|--scale: 'abc' is not a number; give 1..16|--scale|abc|--dump|$tmp/out/d.bin
2|--scale: '17' is out of range|--scale|17
2|--rng: 'newlib' is neither host nor console|--headless|--frames|3|--rng|newlib
2|$toy: The following argument was not expected: --bogus|--headless|--bogus
2|--script: cannot read $tmp/missing.txt: No such file or directory|--headless|--script|$tmp/missing.txt
2|--serial: cannot open $tmp/no-such-tty: No such file or directory; |--headless|--serial|$tmp/no-such-tty|--frames|1|--dump|$tmp/out/d.bin
2|--serial pty|--headless|--serial|$tmp/no-such-tty|--frames|1|--dump|$tmp/out/d.bin
2|--serial: cannot open $tmp/dir: a folder|--headless|--serial|$tmp/dir|--frames|1|--dump|$tmp/out/d.bin
2|--serial and --tilt exclude each other|--headless|--serial|pty|--tilt|demo|--frames|1
2|--tilt: unknown kind 'wobble'|--headless|--tilt|wobble|--frames|1
2|--tilt trace needs its FILE|--headless|--tilt|trace|--frames|1
2|--tilt mouse needs the window|--headless|--tilt|mouse|--frames|1
2|--shots: $tmp/nodir: No such file or directory|--shots|$tmp/nodir|--frames|1
2|cannot write $tmp/dir: a folder, refusing to replace it|--headless|--frames|3|--dump|$tmp/dir
2|cannot write /dev/full: a device, refusing to replace it|--headless|--frames|3|--record-session|/dev/full|--dump|$tmp/out/d.bin
2|cannot write $tmp/nodir/p.png: cannot create files in $tmp/nodir: No such file or directory|--headless|--frames|3|--dump|$tmp/out/d.bin|--png|$tmp/nodir/p.png
2|cannot write $tmp/nodir/g.gif: cannot create|--headless|--frames|3|--gif|$tmp/nodir/g.gif|--dump|$tmp/out/d.bin
2|cannot write $tmp/nodir/s.txt: cannot create|--headless|--frames|3|--record-session|$tmp/nodir/s.txt|--dump|$tmp/out/d.bin
2|--dump: an empty path|--headless|--frames|3|--dump|
2|are for --tilt phone|--headless|--phone-port|9000|--frames|1|--dump|$tmp/out/d.bin
2|not an IPv4 address|--headless|--tilt|phone|--phone-address|eth0|--frames|1|--dump|$tmp/out/d.bin
2|--phone-port: '65536' is out of range; give 0..65535|--headless|--tilt|phone|--phone-port|65536|--frames|1|--dump|$tmp/out/d.bin
EOT
)
while IFS= read -r row; do
  IFS='|' read -r -a f <<<"$row"
  want_rc=${f[0]} want=${f[1]} args=("${f[@]:2}")
  # read -a drops a trailing empty field: a row ending in "|" ends with an empty argument.
  [[ $row == *'|' ]] && args+=("")
  out=$(timeout 20 "$bin" "${args[@]}" 2>&1 </dev/null); rc=$?
  [[ $rc == "$want_rc" ]] || { echo "FAIL: '${args[*]}' exited $rc, not $want_rc: $out"; fail=1; }
  grep -qF -- "$want" <<<"$out" || { echo "FAIL: '${args[*]}' said '$out', not '$want'"; fail=1; }
  [[ -z $(ls -A "$tmp/out") ]] || { echo "FAIL: '${args[*]}' wrote $(ls -A "$tmp/out")"; fail=1; rm -f "$tmp/out"/* "$tmp/out"/.??*; }
done <<<"$cases"
[[ -c /dev/full ]] || { echo "FAIL: /dev/full is no longer a device"; fail=1; }

help=$("$bin" --help)
grep -q -- "--dump" <<<"$help" || { echo "FAIL: --help lists no --dump"; fail=1; }
if grep -E -- "FILE:FILE|TEXT:|Excludes" <<<"$help"; then echo "FAIL: --help shows validator noise"; fail=1; fi
[[ $("$bin" --version) =~ ^$toy\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "FAIL: --version says '$("$bin" --version)'"; fail=1; }

# Frames, dump size and the picture.
"$bin" --headless --frames 5 --seed 3 --dump "$tmp/d.bin" --png "$tmp/p.png" || { echo "FAIL: run"; fail=1; }
[[ $(stat -c %s "$tmp/d.bin") == $((5 * frame)) ]] || { echo "FAIL: dump size"; fail=1; }
head -c 8 "$tmp/p.png" | od -An -tx1 | grep -q '89 50 4e 47' || { echo "FAIL: not a PNG"; fail=1; }
# The same seed gives the same frames; the header of a script supplies seed and length.
"$bin" --headless --script "$tmp/h.txt" --dump "$tmp/e.bin" && cmp -s "$tmp/d.bin" "$tmp/e.bin" \
  || { echo "FAIL: header seed/frames replay differs"; fail=1; }

# A symlink is followed: its target gets the frames, the link stays a link.
ln -s e.bin "$tmp/link.bin"
"$bin" --headless --frames 2 --seed 3 --dump "$tmp/link.bin" || { echo "FAIL: dump through a symlink"; fail=1; }
[[ -L $tmp/link.bin && $(stat -c %s "$tmp/e.bin") == $((2 * frame)) ]] || { echo "FAIL: symlink not followed"; fail=1; }

# A write that fails (here: the file size limit) names the reason, exits 2, keeps the old file and
# leaves no temporary behind.
for opt in --dump --gif --record-session; do
  printf 'old' >"$tmp/out/keep"
  out=$( (trap '' XFSZ; ulimit -f 1; "$bin" --headless --frames 600 --tilt demo "$opt" "$tmp/out/keep") 2>&1); rc=$?
  [[ $rc == 2 && $out == *"File too large"* ]] || { echo "FAIL: $opt failing write: exit $rc: $out"; fail=1; }
  [[ $(head -c 3 "$tmp/out/keep") == old && $(ls -A "$tmp/out") == keep ]] \
    || { echo "FAIL: $opt failing write left: $(ls -A "$tmp/out")"; fail=1; }
  rm -f "$tmp/out"/* "$tmp/out"/.??*
done

# Without a display, or with a DISPLAY that nothing answers, the run goes headless with the options given.
for display in "" ":97"; do
  out=$(env -u WAYLAND_DISPLAY DISPLAY="$display" "$bin" --frames 50 --seed 3 --dump "$tmp/f.bin" --gif "$tmp/f.gif" 2>&1) \
    || { echo "FAIL: fallback with DISPLAY='$display': $out"; fail=1; }
  [[ $out == *"ran 50 frames headless"* && $(stat -c %s "$tmp/f.bin") == $((50 * frame)) ]] \
    || { echo "FAIL: fallback with DISPLAY='$display' ignored --frames: $out"; fail=1; }
done
out=$(env -u WAYLAND_DISPLAY DISPLAY=:97 "$bin" --tilt keys --frames 5 2>&1); rc=$?
[[ $rc == 2 && $out == *"--tilt keys needs one"* ]] || { echo "FAIL: --tilt keys without a display: $rc $out"; fail=1; }
# A device the user may not open names the group that may (run as nobody, when the test can be).
if [[ $(id -u) == 0 ]] && command -v setpriv >/dev/null && getent group dialout >/dev/null &&
   setpriv --reuid=nobody --regid=nogroup --clear-groups test -x "$bin"; then
  mkfifo "$tmp/tty" && chgrp dialout "$tmp/tty" && chmod 660 "$tmp/tty" && chmod 755 "$tmp"
  out=$(setpriv --reuid=nobody --regid=nogroup --clear-groups "$bin" --headless --frames 1 --serial "$tmp/tty" 2>&1); rc=$?
  [[ $rc == 2 && $out == *"Permission denied; "*"usermod -aG dialout"* ]] \
    || { echo "FAIL: --serial without the right to open it: $rc $out"; fail=1; }
fi
exit $fail
