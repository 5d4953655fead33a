#!/usr/bin/env bash
# The README's two commands on a minimal Debian bookworm, as the workflow's debian:bookworm container
# starts: debootstrap's minbase with git and ca-certificates added, the committed tree cloned in, then
# `./run.sh tiltsand --headless --frames 10` and `./test.sh` as root in a chroot, then the desktop package
# built, installed with apt-get and used as a user would (man tiltsand, the menu entries, a run with no
# display in a folder of one's own). Prints the time of each and the packages each brought (downloaded and
# installed sizes). Slow (about 1 GB of packages and every build), so not a step of ./test.sh; run it
# before changing the dependency lists.
#   tests/setup/fresh-debian.sh [--base-only] [--run-only] [--keep]
#     --base-only  only make (or refresh nothing of) the cached base root
#     --run-only   only the run command, not ./test.sh
#     --keep       leave the root in place afterwards (its path is printed)
# FRESH_DEBIAN_DIR (default /var/tmp/pokitto-fresh-debian) keeps the base root between runs;
# FRESH_DEBIAN_MIRROR the Debian mirror; CMAKE_BUILD_PARALLEL_LEVEL is passed into the root. The
# machine's own local CA certificates (FRESH_DEBIAN_CA_DIR, default /usr/local/share/ca-certificates:
# a network's https proxy, say) are trusted in the root too, so that npm reaches its registry as here.
set -euo pipefail
{  # read whole before it runs: an edit of this file during a run does not change that run
src=$(cd "$(dirname "$0")/../.." && pwd)
base_only=0 run_only=0 keep=0
for a in "$@"; do
  case $a in
    --base-only) base_only=1 ;; --run-only) run_only=1 ;; --keep) keep=1 ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option $a (--help)" >&2; exit 2 ;;
  esac
done
[[ $(id -u) == 0 ]] || { echo "fresh-debian.sh needs root (debootstrap, chroot, mounts)" >&2; exit 1; }
"$src/tools/setup.sh" "$src/tools/deps/fresh.txt"
dir=${FRESH_DEBIAN_DIR:-/var/tmp/pokitto-fresh-debian}
mirror=${FRESH_DEBIAN_MIRROR:-http://deb.debian.org/debian}
mkdir -p "$dir"
log() { echo "fresh-debian: $*" >&2; }

mounted=()
unmount_all() {
  local m i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    m=${mounted[i]}
    umount -R "$m" 2>/dev/null || umount -lR "$m" 2>/dev/null || true
  done
  mounted=()
}
bind() {  # bind ROOT: the kernel's file systems the build and the browser need
  local r=$1
  mount -t proc proc "$r/proc" && mounted+=("$r/proc")
  mount -t sysfs sysfs "$r/sys" && mounted+=("$r/sys")
  mount --rbind /dev "$r/dev" && mount --make-rslave "$r/dev" && mounted+=("$r/dev")
  cp -L /etc/resolv.conf "$r/etc/resolv.conf"
}
in_root() {  # in_root ROOT COMMAND: a login-like clean environment, as the container gives
  local r=$1; shift
  env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    ${CMAKE_BUILD_PARALLEL_LEVEL:+CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL} \
    chroot "$r" /bin/bash -c "$*"
}
remove_root() {  # never follows a mount: a bind left behind would otherwise take the host's /dev along
  local r=$1
  local mounts
  mounts=$(findmnt -rn -o TARGET)  # whole: grep -q would end the pipe early, which pipefail takes as failure
  if grep -q "^$r/" <<<"$mounts"; then log "$r still has mounts: left in place"; return 1; fi
  rm -rf --one-file-system "$r"
}
trap unmount_all EXIT

base=$dir/base
if [[ ! -f $base/.complete ]]; then
  log "making the base root in $base (debootstrap --variant=minbase bookworm)"
  [[ ! -e $base ]] || remove_root "$base"
  start=$SECONDS
  debootstrap --variant=minbase bookworm "$base" "$mirror" >"$dir/debootstrap.log" 2>&1 ||
    { tail -n 20 "$dir/debootstrap.log" >&2; log "debootstrap failed ($dir/debootstrap.log)"; exit 1; }
  # The container's sources: the release, its updates and the security archive.
  rm -f "$base/etc/apt/sources.list"
  cat >"$base/etc/apt/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $mirror
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: ${mirror%/debian}/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  bind "$base"
  in_root "$base" 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends git ca-certificates >/dev/null && apt-get clean && rm -rf /var/lib/apt/lists/*'
  unmount_all
  touch "$base/.complete"
  log "base root made in $((SECONDS - start)) s"
fi
((base_only)) && exit 0

root=$dir/root.$$
log "copying the base to $root and cloning $src (HEAD $(git -C "$src" rev-parse --short HEAD)) into /src"
[[ -z $(git -C "$src" status --porcelain --untracked-files=no) ]] || log "note: uncommitted changes are not in the clone"
cp -a "$base" "$root"
git clone -q "$src" "$root/src"
ca=${FRESH_DEBIAN_CA_DIR:-/usr/local/share/ca-certificates}
if compgen -G "$ca/*.crt" >/dev/null; then
  cp "$ca"/*.crt "$root/usr/local/share/ca-certificates/"
  chroot "$root" update-ca-certificates >/dev/null 2>&1 || log "update-ca-certificates failed in the root"
fi
bind "$root"
sizes() {  # downloaded .deb files and installed size, in MB
  in_root "$root" "du -sm /var/cache/apt/archives | cut -f1; dpkg-query -W -f='\${Installed-Size}\n' | awk '{s+=\$1} END {print int(s/1024)}'"
}
read -r -d '' dl0 inst0 < <(sizes) || true
step() {  # step NAME COMMAND
  local name=$1 start=$SECONDS rc=0 dl inst
  log "$name: $2 (log: $root/$name.log)"
  in_root "$root" "cd /src && $2" >"$root/$name.log" 2>&1 || rc=$?
  read -r -d '' dl inst < <(sizes) || true
  log "$name: exit $rc after $((SECONDS - start)) s; packages downloaded $((dl - dl0)) MB, installed $((inst - inst0)) MB more"
  dl0=$dl inst0=$inst
  if ((rc)); then tail -n 30 "$root/$name.log" >&2; return $rc; fi
}
rc=0
step run './run.sh tiltsand --headless --frames 10 >/dev/null' || rc=$?
if ((rc == 0 && !run_only)); then step test './test.sh' || rc=$?; fi
if ((rc == 0 && !run_only)); then
  step deb 'deb=$(tools/release.sh --deb build/deb-check /tmp/dist 2>/dev/null | tail -n 1) &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null &&
    man -w tiltsand && man tiltsand 2>/dev/null | grep -q -- --record-session &&
    for t in $(/src/tools/toys.sh); do desktop-file-validate /usr/share/applications/$t.desktop || exit 1
      [[ -f /usr/share/icons/hicolor/512x512/apps/$t.png ]] || exit 1; done &&
    mkdir -p /tmp/user && cd /tmp/user && PATH=/usr/local/bin:/usr/bin:/bin:/usr/games env -u DISPLAY tiltsand --frames 5 &&
    [[ -s tiltsand-demo.gif ]] &&
    [[ $(ls /usr/games) == "$(/src/tools/toys.sh | sort)" ]] && apt-get purge -y -qq pokitto-sand >/dev/null &&
    [[ ! -e /usr/games/tiltsand && ! -e /usr/share/doc/pokitto-sand ]]' || rc=$?
fi
unmount_all
if ((keep || rc)); then log "root kept in $root"; else remove_root "$root"; fi
((rc == 0)) && log "passed" || log "FAILED"
exit $rc
}
