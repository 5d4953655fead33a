#!/usr/bin/env bash
# Builds a release into dist/: both firmware images (NAME-VERSION.bin, boot checksum written in), the
# desktop player as .deb and .tar.gz (CPack, from the install() rules), the web site as a zip for any
# static host, and SHA256SUMS over them. Fresh build trees under build/release/, so nothing left from
# development builds gets in. The desktop build takes Debian's hardening flags (dpkg-buildflags).
#   tools/release.sh                       everything, into dist/
#   tools/release.sh --deb BUILD DIST      only the desktop package: built in BUILD, written to DIST
# Build jobs: CMAKE_BUILD_PARALLEL_LEVEL, else every core.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=build/release dist=$root/dist presets=(host console web) lists=(host desktop console web release)
if [[ ${1:-} == --deb ]]; then
  (($# == 3)) || { echo "usage: tools/release.sh --deb BUILD DIST" >&2; exit 2; }
  out=$2 dist=$(realpath -m "$3") presets=(host) lists=(host desktop release)
elif (($#)); then
  echo "usage: tools/release.sh [--deb BUILD DIST]" >&2; exit 2
fi
tools/setup.sh $(printf 'tools/deps/%s.txt ' "${lists[@]}")
rm -rf "$out"
[[ ${presets[*]} == host ]] || rm -rf "$dist"
mkdir -p "$out" "$dist"
mapfile -t toys < <(tools/toys.sh)
jobs=$(tools/jobs.sh)
for preset in "${presets[@]}"; do
  echo "== $preset" >&2
  flags=()
  if [[ $preset == host ]]; then
    # Debian's flags, with every hardening feature (bind now, fortify, ...); CMake reads CPPFLAGS from no
    # variable, so they go with the compiler flags.
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    cppflags=$(dpkg-buildflags --get CPPFLAGS)
    flags=(-DPOKITTO_PACKAGE=ON "-DCMAKE_C_FLAGS=$cppflags $(dpkg-buildflags --get CFLAGS)"
           "-DCMAKE_CXX_FLAGS=$cppflags $(dpkg-buildflags --get CXXFLAGS)"
           "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)")
  fi
  cmake --preset "$preset" -B "$out/$preset" -DBUILD_TESTING=OFF "${flags[@]}" >"$out/$preset.log" 2>&1 ||
    { cat "$out/$preset.log" >&2; exit 1; }
  # The host build needs only the toys and their package files; the console and web builds are the toys
  # and what goes with them.
  if [[ $preset == host ]]; then cmake --build "$out/$preset" --target "${toys[@]}" package_files -j "$jobs"
  else cmake --build "$out/$preset" -j "$jobs"; fi
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/host/CMakeCache.txt")
[[ -n $version ]] || { echo "no project version in $out/host/CMakeCache.txt" >&2; exit 1; }

if [[ ${presets[*]} == host ]]; then
  (cd "$out/host" && cpack -G DEB -B "$dist/cpack" >/dev/null) && mv -f "$dist"/cpack/*.deb "$dist/"
  rm -rf "$dist/cpack"
  echo "$dist/pokitto-sand_${version}_$(dpkg --print-architecture).deb"
  exit 0
fi
for toy in "${toys[@]}"; do cp "$out/console/$toy/$toy.bin" "$dist/$toy-$version.bin"; done
(cd "$out/host" && cpack -B "$dist/cpack" >/dev/null) && mv "$dist"/cpack/*.deb "$dist"/cpack/*.tar.gz "$dist/"
rm -rf "$dist/cpack"
site=$root/$out/web/site
(cd "$site/.." && cmake -E tar cf "$dist/pokitto-sand-web-$version.zip" --format=zip site)
(cd "$dist" && sha256sum -- * >SHA256SUMS)
echo "dist/ holds:" >&2
(cd "$dist" && ls -l) >&2
