#!/usr/bin/env bash
# Runs a toy on the desktop, or serves the web page: ./run.sh TOY|web [options]   (TOY: a line of toys.txt;
# ./run.sh grainflow --help lists the options). Installs what it needs, configures and builds first.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# toys.txt's, the examples, and any extra toys the desktop build was configured with (POKITTO_EXTRA_TOYS).
mapfile -t toys < <({
  "$here/tools/toys.sh"
  for d in "$here"/examples/*/CMakeLists.txt; do [[ ! -f $d ]] || basename "$(dirname "$d")"; done
  [[ ! -f $here/build/host/toys.txt ]] || "$here/tools/toys.sh" "$here/build/host"
} | awk '!seen[$0]++')
toy=${1:-}
if [[ $toy == web ]]; then shift; exec "$here/platform/web/serve.sh" "$@"; fi
usage="usage: ./run.sh $(IFS='|'; echo "${toys[*]}")|web [options]   (./run.sh ${toys[0]} --help)"
if [[ -z $toy || $toy == -* ]]; then echo "$usage" >&2; exit 2; fi
if [[ " ${toys[*]} " != *" $toy "* ]]; then
  # The nearest known name (edit distance, a transposition counting one), when it is near enough to be meant.
  near=$(printf '%s\n' "${toys[@]}" web | awk -v w="$toy" '
    function dist(a, b,   i, j, n, m, d, c) {
      n = length(a); m = length(b)
      for (i = 0; i <= n; i++) d[i, 0] = i
      for (j = 0; j <= m; j++) d[0, j] = j
      for (i = 1; i <= n; i++) for (j = 1; j <= m; j++) {
        c = substr(a, i, 1) != substr(b, j, 1)
        d[i, j] = d[i-1, j] + 1
        if (d[i, j-1] + 1 < d[i, j]) d[i, j] = d[i, j-1] + 1
        if (d[i-1, j-1] + c < d[i, j]) d[i, j] = d[i-1, j-1] + c
        if (i > 1 && j > 1 && substr(a, i, 1) == substr(b, j-1, 1) && substr(a, i-1, 1) == substr(b, j, 1) &&
            d[i-2, j-2] + 1 < d[i, j]) d[i, j] = d[i-2, j-2] + 1
      }
      return d[n, m]
    }
    { k = dist(w, $0); if (best == "" || k < bestk) { best = $0; bestk = k } }
    END { if (best != "" && bestk <= 2 && bestk < length(w)) print best }')
  echo "unknown toy '$toy'${near:+ (did you mean $near?)}" >&2
  echo "$usage" >&2; exit 2
fi
shift
"$here/tools/setup.sh" "$here"/tools/deps/host.txt "$here"/tools/deps/desktop.txt
[[ -x $here/build/host/$toy/$toy ]] || echo "Building $toy (the first build takes a little while)" >&2
"$here/tools/build.sh" host "$toy"
# A session the player records names this command as the one that replays it.
POKITTO_RUN_COMMAND="./run.sh $toy" exec "$here/build/host/$toy/$toy" "$@"
