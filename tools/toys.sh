#!/usr/bin/env bash
# Prints the toys one a line, for the scripts to loop over:
#   tools/toys.sh              those of toys.txt
#   tools/toys.sh BUILD_DIR    those a configured build makes (toys.txt's, then POKITTO_EXTRA_TOYS)
#   tools/toys.sh --pattern    the rule for a toy's name, an extended regular expression (unanchored)
# The top CMakeLists.txt reads its rule for names from the line below.
set -euo pipefail
name='[a-z][a-z0-9_]*'
case ${1:-} in
  --pattern) echo "$name" ;;
  "") grep -E "^$name\$" "$(dirname "$0")/../toys.txt" ;;
  *)
    [[ -f $1/toys.txt ]] || { echo "$1 is not a configured build (no toys.txt)" >&2; exit 2; }
    grep -E "^$name\$" "$1/toys.txt" ;;
esac
