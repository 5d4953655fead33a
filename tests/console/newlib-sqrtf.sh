#!/usr/bin/env bash
# The console C library's sqrtf and int-to-float conversion in the rig against the grain bed's integer
# forms, which every board runs in their place (NewlibSqrtfCheck.cpp).
#   newlib-sqrtf.sh RIG CONSOLE_BUILD_DIR
set -u
[[ $# == 2 ]] || { echo "usage: $0 RIG CONSOLE_BUILD_DIR" >&2; exit 2; }
exec bash "$(dirname "$0")/check-firmware.sh" "$1" "$2/platform/console/newlib_sqrtf_check.elf" \
  "newlib sqrtf and (float) as the grain bed's integer forms (every v2 from 65537 to 2*389^2, 300000 of the whole range)" \
  "1 a conversion differs, 2 a square root differs, 4 too few draws over the limit"
