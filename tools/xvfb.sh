# Sourced by the scripts that need a display of their own (tests, picture makers, benchmarks):
#   source tools/xvfb.sh
#   xvfb_start || { echo "Xvfb could not start: $xvfb_error"; exit 1; }
#   trap xvfb_stop EXIT      (or call xvfb_stop from the script's own trap)
# xvfb_start starts a private Xvfb on a display number it picks itself (-displayfd, so runs side by side
# never collide), exports DISPLAY and drops WAYLAND_DISPLAY, so the player opens its window there.
# XVFB_ARGS adds arguments (e.g. -auth FILE). The server keeps running as its clients come and go
# (-noreset): an X server resets when its last client leaves, and a window opened in that moment (F5's
# new process, the next test's player) is refused or cut off.
xvfb_pid=
xvfb_error=
xvfb_start() {
  local dir fd display=
  dir=$(mktemp -d) || return 1
  mkfifo "$dir/display"
  exec {fd}<>"$dir/display"
  # shellcheck disable=SC2086
  Xvfb -displayfd "$fd" -screen 0 1280x1024x24 -nolisten tcp -noreset ${XVFB_ARGS:-} >"$dir/log" 2>&1 &
  xvfb_pid=$!
  # The number arrives once the server listens; a loaded machine may take long, a server that fails ends.
  for _ in $(seq 300); do
    read -r -t 0.2 -u "$fd" display && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
  done
  exec {fd}>&-
  if [[ -z $display ]]; then
    xvfb_error=$(tail -n 2 "$dir/log")
    rm -rf "$dir"
    xvfb_stop
    return 1
  fi
  export DISPLAY=:$display
  unset WAYLAND_DISPLAY
  rm -rf "$dir"
}
xvfb_stop() {
  [[ -n $xvfb_pid ]] || return 0
  kill -CONT "$xvfb_pid" 2>/dev/null  # a test may have stopped it
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=
}
