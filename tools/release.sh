#!/usr/bin/env bash
# Builds a release into dist/: both firmware images (NAME-VERSION.bin, boot checksum written in), the
# desktop player as .deb and .tar.gz (CPack, from the install() rules), the web site as a zip for any
# static host, and SHA256SUMS over them. Fresh build trees under build/release/, so nothing left from
# development builds gets in.
#   tools/release.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/setup.sh tools/deps/host.txt tools/deps/desktop.txt tools/deps/console.txt tools/deps/web.txt tools/deps/release.txt
out=build/release dist=$root/dist
rm -rf "$out" "$dist"
mkdir -p "$out" "$dist"
mapfile -t toys < <(tools/toys.sh)
jobs=$(tools/jobs.sh)
for preset in host console web; do
  echo "== $preset" >&2
  cmake --preset "$preset" -B "$out/$preset" -DBUILD_TESTING=OFF >"$out/$preset.log" 2>&1 ||
    { cat "$out/$preset.log" >&2; exit 1; }
  # The host build needs only the toys; the console and web builds are the toys and what goes with them.
  if [[ $preset == host ]]; then cmake --build "$out/$preset" --target "${toys[@]}" -j "$jobs"
  else cmake --build "$out/$preset" -j "$jobs"; fi
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/host/CMakeCache.txt")
[[ -n $version ]] || { echo "no project version in $out/host/CMakeCache.txt" >&2; exit 1; }

for toy in "${toys[@]}"; do cp "$out/console/$toy/$toy.bin" "$dist/$toy-$version.bin"; done
(cd "$out/host" && cpack -B "$dist/cpack" >/dev/null) && mv "$dist"/cpack/*.deb "$dist"/cpack/*.tar.gz "$dist/"
rm -rf "$dist/cpack"
site=$root/$out/web/site
(cd "$site/.." && cmake -E tar cf "$dist/pokitto-sand-web-$version.zip" --format=zip site)
(cd "$dist" && sha256sum -- * >SHA256SUMS)
echo "dist/ holds:" >&2
(cd "$dist" && ls -l) >&2
