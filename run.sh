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
if [[ -z $toy || " ${toys[*]} " != *" $toy "* ]]; then
  echo "usage: ./run.sh $(IFS='|'; echo "${toys[*]}")|web [options]   (./run.sh ${toys[0]} --help)" >&2; exit 2
fi
shift
"$here/tools/setup.sh" "$here"/tools/deps/host.txt "$here"/tools/deps/desktop.txt
[[ -x $here/build/host/$toy/$toy ]] || echo "Building $toy (the first build takes a little while)" >&2
"$here/tools/build.sh" host "$toy"
exec "$here/build/host/$toy/$toy" "$@"
