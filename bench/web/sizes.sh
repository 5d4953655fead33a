#!/usr/bin/env bash
# The web page's sizes for one toy, from the built site (build/web/site), in KB of 1000 bytes: its wasm,
# and one visit (index.html, the page's scripts, site.js, the toy's JS and wasm; not the worker), each
# raw and as the server sends it gzip'd and brotli'd (the build's .gz and .br copies).
#   bench/web/sizes.sh [TOY] [SITE_DIR]    (default: the first toy of toys.txt, build/web/site)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
toy=${1:-$("$root/tools/toys.sh" | head -n 1)}
site=${2:-$root/build/web/site}
[[ -f $site/index.html ]] || { echo "no site in $site: cmake --preset web && cmake --build build/web" >&2; exit 2; }
mapfile -t toys < <("$root/tools/toys.sh" "$root/build/web" 2>/dev/null || "$root/tools/toys.sh")
others=$(printf '%s\n' "${toys[@]}" | paste -sd'|')
cd "$site"
shopt -s nullglob
wasm=("$toy".*.wasm)
((${#wasm[@]} == 1)) || { echo "no $toy wasm in $site" >&2; exit 2; }
visit=(index.html $(ls -- *.js | grep -vE "^(${others})\.|^sw\.js$") "$toy".*.js "${wasm[0]}")
kb() { awk -v b="$1" 'BEGIN { printf "%.1f KB", b / 1000 }'; }
sum() { local s=0 f; for f in "$@"; do s=$((s + $(stat -c %s "$f"))); done; echo "$s"; }
printf '%-10s %12s %12s %12s\n' "$toy" raw gzip brotli
printf '%-10s %12s %12s %12s\n' wasm "$(kb "$(sum "${wasm[0]}")")" "$(kb "$(sum "${wasm[0]}.gz")")" "$(kb "$(sum "${wasm[0]}.br")")"
printf '%-10s %12s %12s %12s\n' "one visit" "$(kb "$(sum "${visit[@]}")")" "$(kb "$(sum "${visit[@]/%/.gz}")")" "$(kb "$(sum "${visit[@]/%/.br}")")"
