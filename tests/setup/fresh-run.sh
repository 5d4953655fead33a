#!/usr/bin/env bash
# The run command on a fresh machine installs only the dependency lists its script names. Configures a
# preset in a new build directory and builds one target, traced with strace; every file opened or run
# is mapped to its Debian package, and each package must lie in those lists' dependency closure or the
# base system. Catches a step that works only because another step (./test.sh, another list) ran first.
#   fresh-run.sh SOURCE_DIR SCRIPT PRESET TARGET [CMAKE_ARGS...]
#     SCRIPT: the script that installs the lists (run.sh, platform/web/serve.sh), relative to SOURCE_DIR
set -u
src=$1 script=$2 preset=$3 target=$4; shift 4
command -v strace >/dev/null || { echo "FAIL: strace missing (tools/deps/test.txt lists it)"; exit 1; }
cd "$src" || exit 1
lists=$(grep -oE 'tools/deps/[a-z]+\.txt' "$script" | sort -u | tr '\n' ' ')
[[ -n $lists ]] || { echo "FAIL: $script installs no dependency list"; exit 1; }
want=$(sed 's/#.*//' $lists | awk '{print $1}' | grep . | sort -u)
closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
  --no-enhances $want 2>/dev/null | grep -v '^ ' | tr -d '<>' | sed 's/:.*//' | sort -u)
base=$(dpkg-query -W -f='${Package} ${Essential} ${Priority}\n' |
  awk '$2=="yes" || $3=="required" || $3=="important" {print $1}')
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
trace() { strace -f -qq -e trace=openat,open,execve -o "$tmp/trace.$1" "${@:2}" >"$tmp/log.$1" 2>&1 ||
  { echo "FAIL: '${*:2}' failed:"; tail -n 20 "$tmp/log.$1"; exit 1; }; }
trace configure cmake --preset "$preset" -S "$src" -B "$tmp/b" "$@"
trace build cmake --build "$tmp/b" --target "$target" -j 4
# Installed files that exist (configuration under /etc only tunes what is there: ld.so.conf.d and the
# like); under merged /usr a package may record either /lib/... or /usr/lib/..., so both names are asked.
cat "$tmp"/trace.* | grep -v ENOENT | grep -oE '"/(usr|lib|lib64|bin|sbin|opt)/[^"]+"' | tr -d '"' |
  sort -u | while read -r f; do
    [[ -f $f ]] || continue
    f=$(readlink -f "$f"); echo "$f"
    [[ $f =~ ^/usr/(lib|lib64|bin|sbin)/ ]] && echo "${f#/usr}"
  done | sort -u >"$tmp/files"
pkgs=$(xargs -a "$tmp/files" dpkg -S 2>/dev/null | grep -v '^diversion' | sed 's/: \/.*//' | tr ',' '\n' |
  sed 's/ //g; s/:.*//' | sort -u)
[[ -n $pkgs ]] || { echo "FAIL: no package owns any traced file (is this a Debian system?)"; exit 1; }
# locales: configuration read when present; libgmock-dev: GTest's config file looks for it, optional.
# binutils (ar, ld) load every plugin in /usr/lib/bfd-plugins there is: clang's LLVMgold, and the LLVM
# library it needs, come along where clang is installed, and are needed by nothing here.
plugins=$(dpkg -S /usr/lib/bfd-plugins/* 2>/dev/null | sed 's/: \/.*//' | tr ',' '\n' | sed 's/ //g; s/:.*//' | sort -u)
[[ -z $plugins ]] || plugins=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances $plugins 2>/dev/null | grep -v '^ ' | tr -d '<>' | sed 's/:.*//' | sort -u)
extra=$(comm -23 <(echo "$pkgs") <(printf '%s\n%s\n%s\nlocales\nlibgmock-dev\n' "$closure" "$base" "$plugins" | sort -u) |
  tr '\n' ' ')
if [[ -n ${extra// } ]]; then
  echo "FAIL: $script installs $lists but configuring $preset and building $target also use: $extra"
  exit 1
fi
echo "ok: $script's lists ($lists) cover the $(wc -w <<<"$pkgs") packages that configuring $preset and building $target use"
