#!/usr/bin/env bash
# The kit for a toy of someone else's: a toy made by the template (tools/new-toy.sh) into a temporary
# folder, built as an extra toy (POKITTO_EXTRA_TOYS) in the existing build trees, and beside it the
# worked example examples/hourglass (the grain bed with walls). For both: every per-toy test of the
# desktop build (headless, replay case, window, timeline), their replay cases in the rig with the
# desktop build's frames, and the web page's menu, help and play. Also what the template and the build
# refuse, with the reason. Every tree it touches is configured back without the toy at the end, and the
# toy's folders go.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
out=${POKITTO_BUILD_ROOT:-build}
toy=ball_2  # a digit and an underscore: names need not be letters alone
example=hourglass  # examples/hourglass: in every build already
frame=$(tools/hardware.sh frame-bytes)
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
is a command|web --in $made
is a folder or file of the tree|docs
is a folder or file of the tree|tools --in $made
is a folder of the tree|build --in $made
is a folder of the tree|examples
is the name of a target|pokitto_sdk --in $made
is the name of a target|web_site --in $made
is a target that CMake makes|all --in $made
ends like the targets|ball_app --in $made
is an example toy|$example --in $made
usage|$toy --into $made
usage|$toy --in
EOT
# A name's control bytes are shown escaped, never sent raw to the terminal.
said=$(tools/new-toy.sh $'x\e[2J' --in "$made" 2>&1) && rc=0 || rc=$?
[[ $rc == 2 && $said != *$'\e'* && $said == *"x\\E[2J"* ]] || { echo "FAIL: a name's ESC shown as: $said" >&2; exit 1; }
[[ -z $(ls -A "$made") ]] || { echo "FAIL: a refused new-toy.sh left $(ls -A "$made")" >&2; exit 1; }
mkdir "$made/$toy"
said=$(tools/new-toy.sh "$toy" --in "$made" 2>&1) && rc=0 || rc=$?
[[ $rc == 2 && $said == *"already exists"* ]] || { echo "FAIL: new-toy.sh over a folder: exit $rc: $said" >&2; exit 1; }
rmdir "$made/$toy"
tools/new-toy.sh "$toy" --in "$made"

echo "-- $toy on the desktop: the headless smoke test" >&2
configure "$out/host" "${POKITTO_HOST_PRESET:-ci-host}"
# Extra folders that are no toy are refused at configure time, with the reason.
mkdir -p "$made/Bad" "$made/bare" "$made/tiltsand" "$made/hourglass" "$made/pokitto_sdk"
cp "$extra/CMakeLists.txt" "$made/pokitto_sdk/"
cp "$extra/CMakeLists.txt" "$made/Bad/"
cp "$extra/CMakeLists.txt" "$made/tiltsand/"
cp "$extra/CMakeLists.txt" "$made/hourglass/"
# A toy's usual mistakes: a misspelt library, no FRAME_LOOP for init()/update(), FRAME_LOOP beside its
# own main(), a key its about.txt does not have. Each is a configure error that names it.
mistake() {  # mistake NAME CMAKE-ARGS [MAIN.CPP]
  mkdir -p "$made/$1"
  cp "${3:-$extra/main.cpp}" "$made/$1/main.cpp"
  echo "pokitto_executable($1 SOURCES main.cpp $2)" >"$made/$1/CMakeLists.txt"
}
mistake misspelt "LIBS GrainBedd FRAME_LOOP"
mistake noloop "LIBS AccelLink"
mistake twomains "LIBS AccelLink Point FRAME_LOOP" grainflow/main.cpp
mistake badwords "LIBS AccelLink FRAME_LOOP"
printf '# the words\ncolour: red\n' >"$made/badwords/about.txt"
while IFS='|' read -r want dir; do
  said=$(cmake -B "$out/host" -DPOKITTO_EXTRA_TOYS="$dir" 2>&1) && rc=0 || rc=$?
  said=$(tr -s '[:space:]' ' ' <<<"$said")  # cmake wraps a message where its paths' lengths make it
  [[ $rc != 0 && $said == *"$want"* ]] || { echo "FAIL: POKITTO_EXTRA_TOYS=$dir: exit $rc: $said" >&2; exit 1; }
done <<EOT
is no toy name|$made/Bad
has no CMakeLists.txt|$made/bare
a toy 'tiltsand' is already built|$made/tiltsand
a toy '$toy' is already built|$extra;$extra
a toy 'hourglass' is already built|$made/hourglass
is the name of a target of the build|$made/pokitto_sdk
no library 'GrainBedd'; the libraries are: AccelLink, ConsoleRand, FixedPoints, GrainBed, Point|$made/misspelt
no source defines main(). A toy of init() and update() needs FRAME_LOOP|$made/noloop
gives the toy the SDK's main(), and $made/twomains/main.cpp has its own|$made/twomains
$made/badwords/about.txt:2: no key 'colour'; the keys are: title, description, tilt, arrows, a, b, c|$made/badwords
EOT

cmake -B "$out/host" -DPOKITTO_EXTRA_TOYS="$extra" >/dev/null
# The whole tree: the per-toy tests' executables (the timeline's) are built for the new toy too.
cmake --build "$out/host" -j 4
[[ $(tools/toys.sh "$out/host" | tail -n 1) == "$toy" ]] || { echo "FAIL: $out/host does not list $toy" >&2; exit 1; }
# Its --help in its own words (its about.txt, as the template wrote it).
help=$("$out/host/$toy/$toy" --help)
for want in "$toy 0.1" "A ball that the tilt rolls" "A       changes the ball's colour" "B       throws the ball in again"; do
  [[ $help == *"$want"* ]] || { echo "FAIL: $toy --help does not say '$want'" >&2; exit 1; }
done
# Every test that runs per toy, for these two among the others: headless, its replay case, the
# window, the timeline's runs, its CLI and its window.
# The windows' tests one at a time: they time a real window's frames under Xvfb.
run_tests() {  # run_tests REGEX [CTEST-ARGS...]
  local log=$made/ctest.log
  ctest --test-dir "$out/host" -R "$1" "${@:2}" --output-on-failure >"$log" 2>&1 || { cat "$log" >&2; return 1; }
  tail -n 3 "$log" | head -n 1
}
run_tests "^(headless_cli|replay)_($toy|$example)\$|^timeline_cli\$|^Generators/Timeline\.|^TimelineMemory\." -j 4
run_tests "^desktop_window\$|^timeline_window\$"
for t in headless_cli_$toy replay_$toy headless_cli_$example replay_$example; do
  ctest --test-dir "$out/host" -N -R "^$t\$" | grep -q "Total Tests: 1" || { echo "FAIL: no test $t" >&2; exit 1; }
done

echo "-- $toy and $example on the console, in the rig" >&2
configure "$out/console" "${POKITTO_CONSOLE_PRESET:-console}"
cmake --build "$out/console" --target "$toy" "$example" -j 4
tmp=$made/run
mkdir -p "$tmp"
rig=$out/host/tools/rig/console-rig
# Each one's replay case (its replay.txt, which new-toy.sh wrote for the template's toy): the same
# frames on the console as on the desktop, and frames that change.
for t in "$toy" "$example"; do
  case=$(sed -nE "s|^$t=(.*)|\1|p" "$out/host/toy-folders.txt")/replay.txt
  frames=$(grep -m1 -oE 'frames=[0-9]+' "$case" | cut -d= -f2)
  "$rig" "$out/console/$t/$t.elf" --script "$case" --dump "$tmp/$t-rig.bin" --quiet
  "$out/host/$t/$t" --headless --rng console --script "$case" --dump "$tmp/$t-host.bin"
  [[ $(stat -c %s "$tmp/$t-rig.bin") == $((frames * frame)) ]] || { echo "FAIL: the rig's dump of $t is not $frames frames" >&2; exit 1; }
  cmp "$tmp/$t-rig.bin" "$tmp/$t-host.bin" || { echo "FAIL: $t's frames differ between the rig and the desktop" >&2; exit 1; }
  (($(split -b "$frame" --filter=sha256sum "$tmp/$t-rig.bin" | sort -u | wc -l) > 1)) || { echo "FAIL: $t stood still" >&2; exit 1; }
  echo "ok: $frames frames of $t equal in the rig and on the desktop" >&2
done

echo "-- $toy and $example in the web page" >&2
configure "$out/web" "${POKITTO_WEB_PRESET:-web}"
cmake --build "$out/web" --target web_site -j 4
cd tests/web
[[ -d node_modules/playwright-core ]] || PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
POKITTO_ROOT=$root POKITTO_NEW_TOY=$toy POKITTO_EXAMPLE_TOY=$example node --test new-toy.test.mjs
