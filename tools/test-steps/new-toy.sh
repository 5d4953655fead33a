#!/usr/bin/env bash
# A toy made by the template (tools/new-toy.sh) into a temporary folder, built as an extra toy
# (POKITTO_EXTRA_TOYS) in the existing build trees: the headless smoke test the listed toys pass, its
# console image in the rig with the same frames as the desktop build, and the web page's menu and play.
# Every tree it touches is configured back without it at the end, and the toy's folders go.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
out=${POKITTO_BUILD_ROOT:-build}
toy=ball_2  # a digit and an underscore: names need not be letters alone
made=$root/$out/new-toy
extra=$made/$toy
touched=()

configure() {  # configure TREE PRESET: the tree as it is (its flags kept), with the extra toy
  local tree=$1 preset=$2 log
  [[ -f $tree/CMakeCache.txt ]] || cmake --preset "$preset" -B "$tree" >/dev/null
  touched+=("$tree")
  log=$(cmake -B "$tree" -DPOKITTO_EXTRA_TOYS="$extra" 2>&1) || { echo "$log" >&2; return 1; }
}
restore() {
  local tree
  cd "$root"
  for tree in "${touched[@]}"; do
    cmake -B "$tree" -DPOKITTO_EXTRA_TOYS= >/dev/null 2>&1 || echo "could not configure $tree back" >&2
    rm -rf "${tree:?}/$toy" "$tree/modules/$toy".*
  done
  # The site is listed anew without the toy.
  [[ " ${touched[*]} " != *" $out/web "* ]] || cmake --build "$out/web" --target web_site >/dev/null
  rm -rf "$made"
}
trap restore EXIT
rm -rf "$made"
# What the template refuses: exit code 2 and the reason, and nothing made.
mkdir -p "$made"
while IFS='|' read -r want args; do
  read -r -a a <<<"$args"
  said=$(tools/new-toy.sh "${a[@]}" 2>&1) && rc=0 || rc=$?
  [[ $rc == 2 && $said == *"$want"* ]] || { echo "FAIL: new-toy.sh $args: exit $rc: $said" >&2; exit 1; }
done <<EOT
no toy name|Ball --in $made
no toy name|2ball --in $made
no toy name|ba-ll --in $made
already in toys.txt|tiltsand --in $made
already exists|docs
usage|$toy --into $made
usage|$toy --in
EOT
[[ -z $(ls -A "$made") ]] || { echo "FAIL: a refused new-toy.sh left $(ls -A "$made")" >&2; exit 1; }
tools/new-toy.sh "$toy" --in "$made"

echo "-- $toy on the desktop: the headless smoke test" >&2
configure "$out/host" "${POKITTO_HOST_PRESET:-ci-host}"
# Extra folders that are no toy are refused at configure time, with the reason.
mkdir -p "$made/Bad" "$made/bare" "$made/tiltsand"
cp "$extra/CMakeLists.txt" "$made/Bad/"
cp "$extra/CMakeLists.txt" "$made/tiltsand/"
while IFS='|' read -r want dir; do
  said=$(cmake -B "$out/host" -DPOKITTO_EXTRA_TOYS="$dir" 2>&1) && rc=0 || rc=$?
  said=$(tr -s '[:space:]' ' ' <<<"$said")  # cmake wraps a message where its paths' lengths make it
  [[ $rc != 0 && $said == *"$want"* ]] || { echo "FAIL: POKITTO_EXTRA_TOYS=$dir: exit $rc: $said" >&2; exit 1; }
done <<EOT
is no toy name|$made/Bad
has no CMakeLists.txt|$made/bare
a toy 'tiltsand' is already built|$made/tiltsand
a toy '$toy' is already built|$extra;$extra
EOT
cmake -B "$out/host" -DPOKITTO_EXTRA_TOYS="$extra" >/dev/null
cmake --build "$out/host" --target "$toy" console-rig pokitto_tables -j 6
[[ $(tools/toys.sh "$out/host" | tail -n 1) == "$toy" ]] || { echo "FAIL: $out/host does not list $toy" >&2; exit 1; }
ctest --test-dir "$out/host" -R "^headless_cli_$toy\$" --output-on-failure | tail -n 3
ctest --test-dir "$out/host" -N -R "^headless_cli_$toy\$" | grep -q "Total Tests: 1" \
  || { echo "FAIL: no headless test of $toy" >&2; exit 1; }

echo "-- $toy on the console, in the rig" >&2
configure "$out/console" "${POKITTO_CONSOLE_PRESET:-console}"
cmake --build "$out/console" --target "$toy" -j 6
tmp=$made/run
mkdir -p "$tmp"
# Tilt lines, a push to the right, A: the same frames on the console as on the desktop.
{
  echo "# program=$toy seed=9 frames=60"
  for f in 2 3 4 5 6 7 8 9; do echo "$f serial x$((f * 100))y-$((f * 50))z900#\\r\\n"; done
  echo "20 press right"; echo "30 release right"; echo "35 press a"; echo "36 release a"
} >"$tmp/case.txt"
rig=$out/host/tools/rig/console-rig
"$rig" "$out/console/$toy/$toy.elf" --script "$tmp/case.txt" --dump "$tmp/rig.bin" --quiet
"$out/host/$toy/$toy" --headless --rng console --script "$tmp/case.txt" --dump "$tmp/host.bin"
[[ $(stat -c %s "$tmp/rig.bin") == $((60 * 9680)) ]] || { echo "FAIL: the rig's dump of $toy is not 60 frames" >&2; exit 1; }
cmp "$tmp/rig.bin" "$tmp/host.bin" || { echo "FAIL: $toy's frames differ between the rig and the desktop" >&2; exit 1; }
# The ball moved: not every frame is the same.
(($(split -b 9680 --filter=sha256sum "$tmp/rig.bin" | sort -u | wc -l) > 1)) || { echo "FAIL: $toy stood still" >&2; exit 1; }
echo "ok: 60 frames of $toy equal in the rig and on the desktop" >&2

echo "-- $toy in the web page" >&2
configure "$out/web" "${POKITTO_WEB_PRESET:-web}"
cmake --build "$out/web" --target web_site -j 6
cd tests/web
[[ -d node_modules/playwright-core ]] || PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
POKITTO_ROOT=$root POKITTO_NEW_TOY=$toy node --test new-toy.test.mjs
