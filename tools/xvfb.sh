# Sourced by the scripts that need a display of their own (tests, picture makers, benchmarks):
#   source tools/xvfb.sh
#   xvfb_start || { echo "Xvfb could not start: $xvfb_error"; exit 1; }
#   trap xvfb_stop EXIT      (or call xvfb_stop from the script's own trap)
# xvfb_start starts a private Xvfb on a display number it picks itself (-displayfd, so runs side by side
# never collide), exports DISPLAY and drops WAYLAND_DISPLAY, so the player opens its window there.
xvfb_pid=
xvfb_error=
xvfb_start() {
  local dir fd
  dir=$(mktemp -d) || return 1
  exec {fd}>"$dir/display"
  Xvfb -displayfd "$fd" -screen 0 1280x1024x24 -nolisten tcp >"$dir/log" 2>&1 &
  xvfb_pid=$!
  exec {fd}>&-
  for _ in $(seq 50); do [[ -s $dir/display ]] && break; sleep 0.1; done
  if [[ ! -s $dir/display ]]; then
    xvfb_error=$(tail -n 2 "$dir/log")
    rm -rf "$dir"
    xvfb_stop
    return 1
  fi
  export DISPLAY=:$(head -n 1 "$dir/display")
  unset WAYLAND_DISPLAY
  rm -rf "$dir"
}
xvfb_stop() {
  [[ -n $xvfb_pid ]] || return 0
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=
}
