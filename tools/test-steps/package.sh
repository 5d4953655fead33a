#!/usr/bin/env bash
# The desktop player's .deb, checked as Debian checks a package: built as tools/release.sh builds it (a
# fresh tree, the distribution's hardening flags), then lintian with no error and no warning; each man
# page read by man without a warning and holding every option of the player's --help; each desktop entry
# valid, its command in the package and its icons there; the players hardened, stripped, and running.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
tools/setup.sh tools/deps/release.txt
out=${POKITTO_BUILD_ROOT:-build}/package
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
fail=0
no() { echo "FAIL: $*" >&2; fail=1; }

deb=$(tools/release.sh --deb "$out" "$tmp/dist" | tail -n 1)
[[ -f $deb ]] || { echo "FAIL: tools/release.sh --deb made no package" >&2; exit 1; }
rc=0; lintian --fail-on error,warning --display-info "$deb" >"$tmp/lintian.txt" 2>&1 || rc=$?
grep -v 'running with root privileges' "$tmp/lintian.txt" >&2 || true
((rc == 0)) || no "lintian: $(basename "$deb") has errors or warnings (above)"

dpkg-deb -x "$deb" "$tmp/root"
mapfile -t toys < <(tools/toys.sh)
for toy in "${toys[@]}"; do
  bin=$tmp/root/usr/games/$toy
  [[ -x $bin ]] || { no "no /usr/games/$toy"; continue; }
  # Debian's hardening: every symbol bound at load (bind now), the checked forms of the C library's
  # string and memory functions (fortify); and no symbol table left.
  # (Read whole first: grep -q would close the pipe early, and pipefail count the writer's SIGPIPE.)
  dynamic=$(readelf -d "$bin") symbols=$(nm -D "$bin") kind=$(file -b "$bin")
  grep -qE 'BIND_NOW|FLAGS.*NOW' <<<"$dynamic" || no "$toy is not linked with bind now"
  grep -qE ' U __[a-z]+_chk' <<<"$symbols" || no "$toy calls no fortified function"
  [[ $kind == *', stripped'* ]] || no "$toy is not stripped"
  "$bin" --headless --frames 10 --seed 1 >/dev/null || no "the packaged $toy does not run"

  page=$tmp/root/usr/share/man/man6/$toy.6.gz
  if [[ ! -f $page ]]; then no "no man page for $toy"; else
    MANWIDTH=200 man --warnings -l "$page" >"$tmp/$toy.txt" 2>"$tmp/$toy.warn" || no "man -l $toy.6.gz failed"
    [[ ! -s $tmp/$toy.warn ]] || no "man warns about $toy.6.gz: $(cat "$tmp/$toy.warn")"
    # The page is the help: every option the player lists is on it.
    help=$("$bin" --help)
    for opt in $(grep -oE '^  (-[a-z],)?--[a-z-]+' <<<"$help" | sed 's/.*--/--/'); do
      grep -qF -- "$opt" "$tmp/$toy.txt" || no "$toy's man page lacks $opt"
    done
  fi

  entry=$tmp/root/usr/share/applications/$toy.desktop
  if [[ ! -f $entry ]]; then no "no desktop entry for $toy"; else
    desktop-file-validate "$entry" >&2 || no "$toy.desktop is not valid"
    cmd=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    [[ -x $tmp/root/usr/games/$cmd ]] || no "$toy.desktop runs '$cmd', which the package lacks"
    icon=$(sed -n 's/^Icon=//p' "$entry")
    for size in 32 192 512; do
      png=$tmp/root/usr/share/icons/hicolor/${size}x$size/apps/$icon.png
      [[ $(file -b "$png" 2>/dev/null) == "PNG image data, $size x $size"* ]] || no "no $size px icon $icon.png"
    done
  fi
done
# The pages README.md links to are shipped beside it.
doc=$tmp/root/usr/share/doc/pokitto-sand
for link in $(grep -oE '\]\((docs/[^)#]+)' README.md | sed 's/^](//' | sort -u); do
  [[ -f $doc/$link ]] || no "README.md links to $link, which the package lacks"
done
((fail == 0)) && echo "ok: $(basename "$deb"): lintian clean, man pages, desktop entries, icons, hardened players" >&2
exit $fail
