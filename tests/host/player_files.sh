#!/usr/bin/env bash
# The player's files and the ways a run ends, tried as a hostile user would: an output that is an input
# or another output under another name, bytes from outside in messages, signals, a killed run, a closed
# stdout, closed fds, a FIFO's writers that come and go, a flood on the serial line, a lost display.
# Each row says what must hold; nothing that is not an output may change.
set -u
frame=$("$(dirname "$0")/../../tools/hardware.sh" frame-bytes)  # one mode-13 frame's bytes, a dump's unit
set -m  # every job its own process group: a background job's SIGINT is not ignored, as at a terminal
bin=$(realpath "$1")
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")/../desktop" && pwd)/lsan.supp"
xvfb_sh=$(cd "$(dirname "$0")/../../tools" && pwd)/xvfb.sh
ulimit -f 400000
tmp=$(mktemp -d)
cleanup() { for p in $(jobs -p); do kill "$p" 2>/dev/null; done; rm -rf "$tmp"; }
trap cleanup EXIT
fail=0
toy=$(basename "$bin")
no() { echo "FAIL: $*"; fail=1; }
cd "$tmp" || exit 1
printf '# program=%s seed=3 frames=5\n0 press a\n2 release a\n' "$toy" >s.txt
cp s.txt keep.txt
mkdir adir
ln -s s.txt link.txt
ln s.txt hard.txt
ln -s d.bin dlink
touch plain
ln -s plain plainlink

# Refused before anything is written: exit | message | arguments ("|" separated). s.txt must stay as it
# was and no other file may appear.
cases=$(cat <<EOT
2|--script: cannot read adir: a folder|--headless|--script|adir|--dump|out.bin
2|--script: cannot read /proc/self/mem|--headless|--script|/proc/self/mem|--dump|out.bin
2|--dump s.txt is the --script file s.txt|--headless|--script|s.txt|--dump|s.txt
2|--png s.txt is the --script file|--headless|--script|s.txt|--png|s.txt
2|--gif s.txt is the --script file|--headless|--script|s.txt|--gif|s.txt
2|--record-session s.txt is the --script file|--headless|--script|s.txt|--record-session|s.txt
2|--dump link.txt is the --script file s.txt|--headless|--script|s.txt|--dump|link.txt
2|--record-session hard.txt is the --script file s.txt|--headless|--script|s.txt|--record-session|hard.txt
2|--dump d.bin and --gif d.bin are the same file|--headless|--frames|3|--dump|d.bin|--gif|d.bin
2|--dump dlink and --png d.bin are the same file|--headless|--frames|3|--dump|dlink|--png|d.bin
2|--gif ./d.bin and --record-session d.bin are the same file|--headless|--frames|3|--gif|./d.bin|--record-session|d.bin
2|--forward-serial: plain is a file, not a serial port|--headless|--frames|3|--forward-serial|plain
2|--forward-serial: plainlink is a file|--headless|--frames|3|--forward-serial|plainlink
2|--forward-serial: s.txt is a file|--headless|--script|s.txt|--forward-serial|s.txt
2|--forward-serial: adir is a folder|--headless|--frames|3|--forward-serial|adir
EOT
)
while IFS= read -r row; do
  IFS='|' read -r -a f <<<"$row"
  out=$(timeout 20 "$bin" "${f[@]:2}" 2>&1 </dev/null); rc=$?
  [[ $rc == "${f[0]}" ]] || no "'${f[*]:2}' exited $rc, not ${f[0]}: $out"
  grep -qF -- "${f[1]}" <<<"$out" || no "'${f[*]:2}' said '$out', not '${f[1]}'"
  cmp -s s.txt keep.txt && [[ ! -s plain ]] || no "'${f[*]:2}' changed an input"
  left=$(ls -A | grep -vxE 's.txt|keep.txt|adir|link.txt|hard.txt|dlink|plain|plainlink')
  [[ -z $left ]] || { no "'${f[*]:2}' wrote $left"; rm -f $left; }
  cp keep.txt s.txt  # each row on its own, even after one that failed
  : >plain
done <<<"$cases"

# Bytes from outside are shown escaped, never raw, and a NUL does not cut the message short.
printf '# program=%s\033]0;owned\007 seed=1\n' "$toy" >esc1.txt
printf '# program=%s seed=1\n0 press \033[2J\n' "$toy" >esc2.txt
printf '# program=tilt\000sand seed=1\n' >nul.txt
for s in esc1 esc2 nul; do
  out=$("$bin" --headless --frames 2 --script $s.txt 2>&1); rc=$?
  [[ $rc == 2 ]] || no "$s: exit $rc"
  LC_ALL=C grep -q $'[\001-\010\016-\037\177]' <<<"$out" && no "$s: control bytes reached the terminal: $(od -c <<<"$out" | head -3)"
  [[ $s == nul || $out == *'\x1B'* ]] || no "$s: the escape is not shown: $out"
done
out=$("$bin" --headless --frames 2 --script nul.txt 2>&1)
[[ $out == *"for 'tilt\\x00sand', not"* ]] || no "nul: the message was cut at the NUL: $out"
out=$("$bin" --headless --frames 2 --script $'no\033[2Jfile' 2>&1)
[[ $out == *'no\x1B[2Jfile'* ]] || no "a path's control bytes were not escaped: $out"

# A trace line keeps its bytes as a script does, NUL included.
printf '0 x1y2\000z3#\n' >nul-trace.txt
"$bin" --headless --frames 3 --tilt trace nul-trace.txt --record-session tr.txt >/dev/null 2>&1 || no "trace with a NUL failed"
grep -qF 'serial x1y2\x00z3#\r\n' tr.txt || no "the trace line lost its NUL: $(grep serial tr.txt)"

# A replacement keeps the mode of what it replaces; a new file gets 0666 less the umask.
for opt in --record-session --dump --png --gif; do
  rm -f m.out; touch m.out; chmod 600 m.out
  "$bin" --headless --frames 3 $opt m.out >/dev/null 2>&1 || no "$opt over a 0600 file failed"
  [[ $(stat -c %a m.out) == 600 ]] || no "$opt replaced a 0600 file with mode $(stat -c %a m.out)"
done
rm -f m.out; (umask 027; "$bin" --headless --frames 3 --dump m.out) && [[ $(stat -c %a m.out) == 640 ]] \
  || no "a new dump under umask 027 got mode $(stat -c %a m.out)"

# Writers that meet: an output that another live run writes is refused at start-up with that run's
# PID, and the first run's output stays whole. A leftover is judged by its lock alone, whatever process
# has its number now (containers give numbers again): this shell's own, or the very process that starts.
for opt in --record-session --dump --gif --png; do
  rm -f meet.out meet.log
  "$bin" --headless --serial pty $opt meet.out >meet.log 2>&1 &
  pid=$!
  for _ in $(seq 100); do grep -q pseudo-terminal meet.log && break; sleep 0.05; done
  out=$("$bin" --headless --frames 3 $opt meet.out 2>&1); rc=$?
  [[ $rc == 2 && $out == *"another run (PID $pid) is writing it"* ]] || no "$opt met a live writer: exit $rc: $out"
  kill -INT $pid; wait $pid; rc=$?
  [[ $rc == 0 && -s meet.out ]] || no "$opt: the first writer's output after the second was refused: exit $rc $(cat meet.log)"
  ls -A | grep -q 'meet.*partial' && { no "$opt meeting left $(ls -A | grep partial)"; rm -f ./meet*partial; }
done
# Two runs started together on one output: never both take it (one, or at worst neither, runs).
for _ in $(seq 10); do
  rm -f twin.bin
  "$bin" --headless --frames 20000 --dump twin.bin >/dev/null 2>&1 & p1=$!
  "$bin" --headless --frames 20000 --dump twin.bin >/dev/null 2>&1 & p2=$!
  wait $p1; r1=$?; wait $p2; r2=$?
  [[ $r1 == 0 && $r2 == 0 ]] && { no "two runs started together both wrote twin.bin"; break; }
done
rm -f twin.bin
ls -A | grep -q 'twin.*partial' && { no "twins left $(ls -A | grep partial)"; rm -f ./twin*partial; }
# Leftovers: PID|option|what must be said. The leftover holds no lock, so it is a dead run's.
cases=$(cat <<EOT
shell|--record-session|left.out.$$.partial is a session that a run cut off left
shell|--dump|removed left.out.$$.partial
self|--record-session|is a session that a run cut off left
self|--dump|removed left.out.
EOT
)
while IFS='|' read -r who opt said; do
  rm -f left.out*
  if [[ $who == shell ]]; then
    echo stale >"left.out.$$.partial"
    out=$("$bin" --headless --frames 3 $opt left.out 2>&1); rc=$?
  else
    out=$(bash -c 'echo stale >left.out.$$.partial; exec "$0" --headless --frames 3 "$1" left.out' "$bin" $opt 2>&1); rc=$?
  fi
  [[ $rc == 0 && -s left.out && $out == *"$said"* ]] || no "a leftover of PID $who before $opt: exit $rc: $out"
  [[ $opt == --dump ]] && ls -A | grep -q 'left.out.*partial' && no "$opt: the leftover stayed: $(ls -A | grep partial)"
  rm -f left.out*
done <<<"$cases"
# An output on a pipe is refused for what it is.
out=$("$bin" --headless --frames 3 --dump /dev/stdout 2>&1 | cat)
[[ $out == *"/dev/stdout: a pipe"* ]] || no "--dump /dev/stdout on a pipe: $out"
# A replaced file keeps its owner and group where the runner may set them, and says so where not.
if [[ $(id -u) == 0 ]] && id nobody >/dev/null 2>&1; then
  grp=$(id -gn nobody)
  for opt in --record-session --dump --png --gif; do
    rm -f own.out; touch own.out; chown nobody:"$grp" own.out
    "$bin" --headless --frames 3 $opt own.out >/dev/null 2>&1 || no "$opt over nobody's file failed"
    [[ $(stat -c %U:%G own.out) == nobody:$grp ]] || no "$opt replaced nobody's file as $(stat -c %U:%G own.out)"
  done
  if command -v setpriv >/dev/null; then
    chmod 755 "$tmp"; mkdir -p shared; chmod 777 shared; rm -f shared/own.out; touch shared/own.out; chmod 666 shared/own.out
    out=$(setpriv --reuid=nobody --regid="$grp" --clear-groups "$bin" --headless --frames 3 --dump shared/own.out 2>&1); rc=$?
    [[ $rc == 0 && $out == *"belonged to user 0"*"cannot set its owner"* ]] || no "an owner that cannot be kept: exit $rc: $out"
    rm -rf shared
  fi
fi

# Closed standard streams: no output file takes their numbers and receives the player's messages.
rm -f c.bin c.txt
"$bin" --headless --serial pty --frames 3 --dump c.bin --record-session c.txt >&- 2>&-
[[ $(stat -c %s c.bin) == $((3 * frame)) ]] || no "with stdout closed the dump has $(stat -c %s c.bin) bytes"
grep -q "pseudo-terminal" c.bin && no "the player's message went into the dump"

# A reader of stdout that goes away costs only the messages: the run completes, exit 0.
"$bin" --headless --serial pty --frames 30 --record-session h.txt 2>/dev/null | head -c 10 >/dev/null; rc=${PIPESTATUS[0]}
[[ $rc == 0 ]] || no "| head -c 10 made the run exit $rc"
[[ $(head -1 h.txt) == *"frames="* ]] || no "| head -c 10: the session is not whole: $(head -1 h.txt)"

# Live runs ended by a signal: whole outputs that replay, exit 0. The session is at a pty.
live() {  # live NAME: a --serial pty run recording NAME.txt and NAME.bin, fed a few lines; its pid in $pid
  "$bin" --headless --serial pty --record-session "$1.txt" --dump "$1.bin" >"$1.log" 2>&1 &
  pid=$!
  local pty=""
  for _ in $(seq 100); do pty=$(grep -o '/dev/pts/[0-9]*' "$1.log"); [[ -n $pty ]] && break; sleep 0.05; done
  for _ in $(seq 20); do printf 'x300y0z900#\r\n' >"$pty"; sleep 0.02; done
  # Until the session has been written through with its lines (about once a second).
  for _ in $(seq 200); do
    head -n 1 "$1".txt.*.partial 2>/dev/null | grep -qE 'frames=[1-9]' && grep -q serial "$1".txt.*.partial && break
    sleep 0.05
  done
}
for sig in HUP PIPE TERM INT USR1; do
  live sig$sig
  kill -$sig "$pid"; wait "$pid"; rc=$?
  [[ $rc == 0 ]] || no "SIG$sig: exit $rc: $(cat sig$sig.log)"
  "$bin" --headless --script sig$sig.txt --dump re$sig.bin >/dev/null 2>&1 && cmp -s sig$sig.bin re$sig.bin \
    || no "SIG$sig: the session does not replay its own dump"
  ls -A | grep -q partial && { no "SIG$sig left $(ls -A | grep partial)"; rm -f ./*partial; }
done

# Forwarding into a FIFO whose reader goes away stops the forwarding, not the run; the FIFO that is
# read may not be written.
mkfifo fw
(timeout 0.5 cat fw >/dev/null) &
out=$("$bin" --headless --tilt demo --frames 100 --forward-serial fw --record-session fw.txt 2>&1); rc=$?
[[ $rc == 0 && $out == *"forwarding stopped"* && $(head -1 fw.txt) == *frames=100* ]] \
  || no "a forwarding FIFO's reader went away: exit $rc: $out"
out=$(timeout 5 "$bin" --headless --serial fw --forward-serial fw --frames 3 2>&1); rc=$?
[[ $rc == 2 && $out == *"--forward-serial fw is the --serial file fw"* ]] || no "--serial and --forward-serial the same FIFO: $rc $out"

# Started with SIGHUP ignored (nohup), the run goes on when the terminal closes.
(trap '' HUP; exec "$bin" --headless --serial pty --record-session nohup.txt >/dev/null 2>&1) &
pid=$!
for _ in $(seq 200); do compgen -G 'nohup.txt.*.partial' >/dev/null && break; sleep 0.05; done  # under way
kill -HUP $pid; sleep 0.3
kill -0 $pid 2>/dev/null || no "nohup: SIGHUP ended the run"
kill -TERM $pid; wait $pid; [[ -s nohup.txt ]] || no "nohup: no session after SIGTERM"

# Killed outright: the session is written through and replays up to about a second before the end; the
# next run that writes the same files removes the dead dump and names the session it keeps.
live killed
kill -KILL "$pid"; wait "$pid" 2>/dev/null
part=$(ls killed.txt.*.partial 2>/dev/null)
[[ -n $part ]] || no "SIGKILL: no session left: $(ls -A)"
head -1 "$part" | grep -qE 'frames=[1-9]' || no "SIGKILL: the session's header: $(head -1 "$part")"
[[ -n $part ]] && "$bin" --headless --script "$part" --dump k.bin >/dev/null 2>&1 || no "SIGKILL: the session does not replay"
grep -q serial "$part" || no "SIGKILL: the session lost its lines"
# An earlier version's hidden temporary of a dead run is found too.
touch .killed.bin.999999.0.tmp
out=$("$bin" --headless --frames 2 --dump killed.bin --record-session killed.txt 2>&1)
ls -A | grep -q 'killed.bin.*partial\|\.killed\.bin\.999999' && no "the dead dumps were not removed: $(ls -A)"
[[ $out == *"$part is a session that a run cut off left"* && -e $part ]] || no "the dead session was not named and kept: $out"
rm -f killed.txt.*.partial

# Stopped before its first frame, while the phone's server starts (the signal comes as soon as the
# outputs exist): outputs whole.
mkdir home
for sig in INT TERM HUP; do
  rm -f e.bin e.txt
  HOME=$tmp/home "$bin" --headless --tilt phone --phone-port 0 --phone-address 127.0.0.1 --record-session e.txt \
    --dump e.bin >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 20000); do compgen -G 'e.txt.*.partial' >/dev/null || compgen -G '.e.txt.*.tmp' >/dev/null && break; done
  kill -$sig $pid; wait $pid; rc=$?
  [[ $rc == 0 && -e e.txt && -e e.bin ]] || no "SIG$sig at the start: exit $rc, left $(ls -A | grep 'e\.')"
  rm -f e.txt.*.partial e.bin.*.partial .e.*.tmp
done

# A FIFO's writers that open, write a line and close: none meets a closed end, no line is lost.
mkfifo acc
"$bin" --headless --serial acc --record-session fifo.txt >/dev/null 2>fifo.log &
pid=$!
# (A writer's open waits for the player to open the FIFO.)
# Each writer opens, writes one line and closes: first as fast as they can (some lines may go, beyond
# the line's rate, but no write may fail), then 500 lines a second, within the rate, none lost.
writers() {
  python3 - "$1" "$2" "$3" <<'PY'
import os, sys, time
bad = 0
for i in range(int(sys.argv[1])):
    try:
        fd = os.open("acc", os.O_WRONLY)
        os.write(fd, b"x%dy%sz1000#\n" % (i, sys.argv[3].encode()))
        os.close(fd)
    except OSError:
        bad += 1
    time.sleep(float(sys.argv[2]))
print(bad)
PY
}
bad=$(writers 2000 0 0)
[[ $bad == 0 ]] || no "FIFO: $bad of 2000 writes as fast as they come failed"
bad=$(writers 1000 0.002 1)
sleep 0.3; kill -INT $pid; wait $pid
[[ $bad == 0 ]] || no "FIFO: $bad of 1000 writes failed"
[[ $(grep -c ' serial x[0-9]*y1z' fifo.txt) == 1000 ]] || no "FIFO: $(grep -c ' serial x[0-9]*y1z' fifo.txt) of 1000 lines arrived: $(cat fifo.log)"

# A flood on standard input reaches the toy no faster than the line's rate; the rest is dropped and
# counted, and the session grows by what a 115200-baud line carries, not by the flood.
started=$(date +%s%N)
timeout -s INT 3 bash -c "yes 'x100y200z900#' | '$bin' --headless --serial - --record-session flood.txt" >/dev/null 2>flood.log
ms=$(( ($(date +%s%N) - started) / 1000000 ))
size=$(stat -c %s flood.txt)
frames=$(head -1 flood.txt | sed -E 's/.*frames=([0-9]+).*/\1/')
bytes=$(python3 -c "
import re,sys
n=0
for m in re.findall(r'^\d+ serial (.*)$', open('flood.txt').read(), re.M): n += len(m.replace('\\\\r','r').replace('\\\\n','n'))
print(n)")
# 11520 bytes a second of the run's time, and a tenth of a second's burst. (Measured by the clock, not by
# frames: on a loaded machine the frames may fall behind it.)
(( bytes <= ms * 1152 / 100 + 1152 + 200 )) || no "flood: $bytes bytes in $ms ms ($frames frames), beyond the line's rate"
(( size < 200000 )) || no "flood: the session grew to $size bytes in 3 s"
grep -q "lines were dropped" flood.log || no "flood: the dropped lines were not counted: $(cat flood.log)"

# The display goes away: the run ends as on SIGINT, with its session, dump and GIF whole.
source "$xvfb_sh"
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null && xvfb_start; then
  timeout 30 "$bin" --tilt demo --record-session x.txt --dump x.bin --gif x.gif >x.log 2>&1 &
  pid=$!
  timeout 20 xdotool search --sync --onlyvisible --name "^$(basename "$bin")" >/dev/null
  for _ in $(seq 100); do (( $(stat -c %s x.bin.*.partial 2>/dev/null || echo 0) > 30 * frame )) && break; sleep 0.05; done
  xvfb_stop; wait $pid; rc=$?
  [[ $rc == 0 && -s x.txt && -s x.bin && -s x.gif ]] || no "lost display: exit $rc, $(cat x.log), left $(ls -A | grep '^x\.')"
  [[ -s x.txt ]] && { "$bin" --headless --script x.txt --dump xr.bin >/dev/null 2>&1 && cmp -s x.bin xr.bin \
    || no "lost display: the session does not replay its dump"; }
fi
# Outputs never go beside the executable (an installed one lives in /usr/games): with no display the demo's
# GIF goes into the current folder and the last line names it in full. A recorded session names the
# command that replays it: the player as it was invoked, or the tree's run command when that ran it.
mkdir -p bindir cwd && cp "$bin" bindir/ && cd cwd
out=$(env -u DISPLAY -u WAYLAND_DISPLAY ../bindir/"$toy" --frames 3 2>&1); rc=$?
[[ $rc == 0 && -s $toy-demo.gif && $out == *"wrote $tmp/cwd/$toy-demo.gif"* ]] \
  || no "no display: exit $rc, '$out', the current folder holds $(ls -A)"
[[ $(ls -A ../bindir) == "$toy" ]] || no "no display: beside the executable: $(ls -A ../bindir)"
for run in "" "./run.sh $toy"; do
  POKITTO_RUN_COMMAND=$run ../bindir/"$toy" --headless --frames 2 --record-session r.txt >/dev/null 2>&1
  want="# a recorded session: ${run:-../bindir/$toy} --headless --script THIS_FILE replays it"
  [[ $(sed -n 2p r.txt) == "$want" ]] || no "a session run as '${run:-../bindir/$toy}' says: $(sed -n 2p r.txt)"
done
cd "$tmp"
exit $fail
