#!/usr/bin/env bash
# The headless runtime's command line: errors stop before anything runs, with a clear message.
set -u
bin=$1
ulimit -f 200000  # a runaway run must not fill the disk
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
fail=0
expect_error() {  # expect_error PATTERN ARGS...
  local pattern=$1; shift
  if out=$(timeout 20 "$bin" "$@" 2>&1); then echo "FAIL: '$*' exited 0"; fail=1; return; fi
  grep -q -- "$pattern" <<<"$out" || { echo "FAIL: '$*' said: $out"; fail=1; }
  [[ ! -s $tmp/d.bin ]] || { echo "FAIL: '$*' ran frames"; fail=1; }
}
printf '0 press b\n1 fly b\n' >"$tmp/bad.txt"
expect_error "bad.txt:2: unknown action 'fly'" --headless --frames 3 --script "$tmp/bad.txt" --dump "$tmp/d.bin"
expect_error "frames" --headless --frames -1 --dump "$tmp/d.bin"
expect_error "seed" --headless --seed 4294967296 --dump "$tmp/d.bin"
expect_error "unknown-option\|not expected\|extras" --headless --bogus
expect_error "missing.txt" --headless --script "$tmp/missing.txt"
expect_error "cannot open serial device" --headless --serial "$tmp/no-such-tty" --frames 1
expect_error "are for --tilt phone" --headless --phone-port 9000 --frames 1 --dump "$tmp/d.bin"
expect_error "not an IPv4 address" --headless --tilt phone --phone-address 'eth0' --frames 1 --dump "$tmp/d.bin"
expect_error "phone-port" --headless --tilt phone --phone-port 65536 --frames 1 --dump "$tmp/d.bin"

"$bin" --help | grep -q -- "--dump" || { echo "FAIL: --help lists no --dump"; fail=1; }

# Frames, dump size and the picture.
"$bin" --headless --frames 5 --seed 3 --dump "$tmp/d.bin" --png "$tmp/p.png" || { echo "FAIL: run"; fail=1; }
[[ $(stat -c %s "$tmp/d.bin") == $((5 * 9680)) ]] || { echo "FAIL: dump size"; fail=1; }
head -c 8 "$tmp/p.png" | od -An -tx1 | grep -q '89 50 4e 47' || { echo "FAIL: not a PNG"; fail=1; }
# The same seed gives the same frames; the header of a script supplies seed and length.
printf '# program=x seed=3 frames=5\n' >"$tmp/h.txt"
"$bin" --headless --script "$tmp/h.txt" --dump "$tmp/e.bin" && cmp -s "$tmp/d.bin" "$tmp/e.bin" \
  || { echo "FAIL: header seed/frames replay differs"; fail=1; }
exit $fail
