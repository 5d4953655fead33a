#!/usr/bin/env bash
# Prints the toys of toys.txt, one a line, for the scripts to loop over (the top CMakeLists.txt reads the
# same file with the same pattern).
exec grep -E '^[a-z][a-z0-9_]*$' "$(dirname "$0")/../toys.txt"
