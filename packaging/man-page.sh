#!/usr/bin/env bash
# A player's man page, made by help2man from the player's own --help and --version, so that the page and
# the help cannot drift apart. Section 6 (games).
#   man-page.sh PLAYER OUT.6.gz
set -euo pipefail
player=$(realpath "$1") out=$2
name=$(basename "$player")
summary=$("$player" --help | head -n 1 | sed 's/^[^:]*: //; s/\.$//')
# Run by its name through PATH, so that the usage line names the command, not the build tree's path.
PATH=$(dirname "$player"):$PATH help2man --no-info --section=6 --name="$summary" --no-discard-stderr "$name" \
  >"$out.tmp"
gzip -9n <"$out.tmp" >"$out"
rm -f "$out.tmp"
