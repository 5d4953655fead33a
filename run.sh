#!/usr/bin/env bash
# Runs a toy on the desktop: ./run.sh tiltsand|grainflow [options]  (./run.sh grainflow --help lists them)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
toy=${1:-}
case $toy in
  tiltsand|grainflow) shift ;;
  web) shift; exec "$here/platform/web/serve.sh" "$@" ;;
  *) echo "usage: ./run.sh tiltsand|grainflow|web [options]   (./run.sh grainflow --help)" >&2; exit 2 ;;
esac
"$here/tools/setup.sh" "$here"/tools/deps/host.txt "$here"/tools/deps/desktop.txt
cmake --preset host -S "$here" >/dev/null
cmake --build "$here/build/host" --target "$toy" -j "$(nproc)" >/dev/null
exec "$here/build/host/$toy/$toy" "$@"
