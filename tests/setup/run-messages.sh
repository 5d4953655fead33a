#!/usr/bin/env bash
# The run command's one-line answers to a newcomer's mistakes: a toy name with a typo names the near toy
# (and a name near nothing names none); the web page's server on a port that is taken says so and offers
# a free one, with no traceback.
#   run-messages.sh SOURCE_DIR
set -u
src=$1
fail=0
no() { echo "FAIL: $*"; fail=1; }
while IFS='|' read -r arg want; do
  out=$("$src/run.sh" $arg 2>&1 </dev/null); rc=$?
  [[ $rc == 2 && $out == *"$want"* ]] || no "./run.sh $arg: exit $rc, '$out', not '$want'"
  [[ $arg == xyz && $out == *"did you mean"* ]] && no "./run.sh xyz suggested a toy: $out"
done <<'EOT'
tiltsnad|unknown toy 'tiltsnad' (did you mean tiltsand?)
grainflwo|unknown toy 'grainflwo' (did you mean grainflow?)
tiltsan|unknown toy 'tiltsan' (did you mean tiltsand?)
wbe|unknown toy 'wbe' (did you mean web?)
xyz|unknown toy 'xyz'
|usage: ./run.sh tiltsand|
EOT

tmp=$(mktemp -d)
python3 "$src/platform/web/static_server.py" --site "$tmp" --port 0 --quiet >"$tmp/first" 2>&1 &
first=$!
trap 'kill $first 2>/dev/null; rm -rf "$tmp"' EXIT
for _ in $(seq 100); do grep -q listening "$tmp/first" && break; sleep 0.05; done
port=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$tmp/first")
[[ -n $port ]] || { echo "FAIL: the first server did not start: $(cat "$tmp/first")"; exit 1; }
out=$(timeout 10 python3 "$src/platform/web/static_server.py" --site "$tmp" --port "$port" --banner "Serving" 2>&1); rc=$?
[[ $rc == 1 && $out =~ ^"port $port is taken (another ./run.sh web?): --port "[0-9]+$ ]] ||
  no "a second server on port $port: exit $rc: $out"
((fail)) || echo "ok: the run command's messages for a mistyped toy and a taken port"
exit $fail
