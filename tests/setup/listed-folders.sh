#!/usr/bin/env bash
# The folder lists are explicit, so a new folder with a CMakeLists.txt is built only once its parent names
# it. Fails for every such folder that no add_subdirectory() in its parent names (toys come from toys.txt).
#   listed-folders.sh SOURCE_DIR
set -u
cd "$1" || exit 1
fail=0
for parent in libs tests bench platform tools; do
  for dir in "$parent"/*/; do
    dir=${dir%/}
    [[ -f $dir/CMakeLists.txt ]] || continue
    name=${dir#"$parent"/}
    # Named in the parent's list, or (platform/, tools/) by its path in the top CMakeLists.txt.
    grep -qE "add_subdirectory\($name\)" "$parent/CMakeLists.txt" 2>/dev/null && continue
    grep -qE "add_subdirectory\($dir\)|add_subdirectory\($parent/\\\$\{POKITTO_BOARD\}\)" CMakeLists.txt && continue
    echo "FAIL: $dir has a CMakeLists.txt that nothing adds"; fail=1
  done
done
((fail)) || echo "ok: every folder with a CMakeLists.txt is added by its parent"
exit $fail
