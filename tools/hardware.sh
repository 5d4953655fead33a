#!/usr/bin/env bash
# Prints a figure of the console from its one definition, platform/sdk/Hardware.h, for the scripts:
#   tools/hardware.sh frame-bytes   the bytes of one mode-13 frame (POK_SCREEN_W x POK_SCREEN_H), a --dump's unit
#   tools/hardware.sh POK_NAME      the number a plain #define of Hardware.h gives
set -euo pipefail
header=$(dirname "$0")/../platform/sdk/Hardware.h
define() {
  local v
  v=$(sed -nE "s/^#define $1 +([0-9]+)([^0-9].*)?$/\\1/p" "$header")
  [[ -n $v ]] || { echo "tools/hardware.sh: Hardware.h defines no number $1" >&2; exit 2; }
  echo "$v"
}
case ${1:-} in
  frame-bytes) echo $(($(define POK_SCREEN_W) * $(define POK_SCREEN_H))) ;;
  POK_*) define "$1" ;;
  *) echo "usage: tools/hardware.sh frame-bytes|POK_NAME" >&2; exit 2 ;;
esac
