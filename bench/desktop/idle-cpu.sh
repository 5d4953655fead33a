#!/usr/bin/env bash
# The player's cost in a window while running: the process's share of one core (the run time of its
# threads in /proc/PID/task/*/schedstat, in nanoseconds) and its wake-ups per second (voluntary context
# switches from /proc/PID/task/*/status), over a measured stretch after start-up, under its own Xvfb.
#   idle-cpu.sh [TOY_BINARY...]   (default: build/host's tiltsand and grainflow; give another build's
#                                  binaries beside them to compare in one run)
#   SECONDS_MEASURED=10 SCALE=3 TILT=demo idle-cpu.sh ...   (TILT unset: no board, the plain run)
#   CONTROLLER=1 idle-cpu.sh ...   (a virtual game controller attached, through virtual-controller.c
#                                   preloaded: SDL reads it, as it would a real one)
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${SECONDS_MEASURED:-10}
scale=${SCALE:-3}
(( $# )) || set -- "$root/build/host/tiltsand/tiltsand" "$root/build/host/grainflow/grainflow"
for tool in Xvfb xdotool; do
  command -v $tool >/dev/null || { echo "$tool is not installed (tools/deps/desktop.txt lists it)" >&2; exit 2; }
done
tmp=$(mktemp -d)
source "$root/tools/xvfb.sh"
pid=
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null
  xvfb_stop; rm -rf "$tmp"
}
trap cleanup EXIT
xvfb_start || { echo "Xvfb could not start: $xvfb_error" >&2; exit 2; }
preload=
if [[ ${CONTROLLER:-} == 1 ]]; then
  cc -shared -fPIC -O2 -o "$tmp/virtual-controller.so" "$here/virtual-controller.c" $(sdl2-config --cflags) -ldl \
    || { echo "cannot build virtual-controller.c" >&2; exit 2; }
  preload=$tmp/virtual-controller.so
fi
hz=$(getconf CLK_TCK)

# Nanoseconds on a CPU, and voluntary context switches, of a process's threads. (utime + stime count in
# clock ticks, 10 ms each: too coarse for a share under 1 %.)
ticks() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ t += $1 } END { printf "%.0f\n", t }'; }
switches() {
  local total=0 n
  for s in /proc/"$1"/task/*/status; do
    n=$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$s"); total=$((total + n))
  done
  echo $total
}

printf '%6s %10s  %s  (%s s at --scale %s%s%s, %s cores, load %s)\n' cpu% wakeups/s player "$seconds" "$scale" \
  "${TILT:+ --tilt $TILT}" "${preload:+, a game controller attached}" "$(nproc)" "$(cut -d ' ' -f 1 /proc/loadavg)"
status=0
for bin in "$@"; do
  toy=$(basename "$bin")
  LD_PRELOAD=$preload "$bin" --seed 1 --scale "$scale" ${TILT:+--tilt "$TILT"} >"$tmp/$toy.log" 2>&1 &
  pid=$!
  wid=$(timeout 20 xdotool search --sync --onlyvisible --name "^$toy" | head -n 1)
  [[ -n $wid ]] || { echo "$toy: no window appeared: $(cat "$tmp/$toy.log")" >&2; status=1; kill $pid; pid=; continue; }
  sleep 1  # past start-up
  t0=$(ticks $pid); s0=$(switches $pid); w0=$(date +%s%N)
  sleep "$seconds"
  t1=$(ticks $pid); s1=$(switches $pid); w1=$(date +%s%N)
  kill -INT $pid
  for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -0 $pid 2>/dev/null && kill $pid
  wait $pid; pid=
  total=$(awk -v a="$w0" -v b="$w1" 'BEGIN { print (b - a) / 1e9 }')
  awk -v toy="${bin#"$root"/}" -v t=$((t1 - t0)) -v s=$((s1 - s0)) -v wall="$total" \
    'BEGIN { printf "%6.2f %10.0f  %s\n", 100 * t / 1e9 / wall, s / wall, toy }'
done
exit $status
