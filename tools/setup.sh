#!/usr/bin/env bash
# Installs the Debian packages listed in the given dependency files (tools/deps/*.txt) when missing.
# As root it runs apt-get non-interactively; otherwise it prints the exact command and stops. apt-get waits
# up to ten minutes for a package manager that is busy (unattended upgrades) instead of failing at once, and
# the package lists are fetched only when something is to be installed.
# A line is a package name; `PKG unless-command CMD` installs PKG only where the command CMD is missing
# (npm: a nodejs from outside Debian brings its own npm, and Debian's would not install beside it).
set -euo pipefail
want=()
for list in "$@"; do
  [[ -f $list ]] || continue
  while read -r pkg cond cmd _; do
    [[ -z $pkg || $pkg == \#* ]] && continue
    if [[ $cond == unless-command ]]; then command -v "$cmd" >/dev/null && continue
    elif [[ -n $cond && $cond != \#* ]]; then echo "$list: cannot read '$pkg $cond'" >&2; exit 2; fi
    want+=("$pkg")
  done <"$list"
done
missing=()
for pkg in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
((${#missing[@]} == 0)) && exit 0
apt="apt-get -o DPkg::Lock::Timeout=600"
cmd="$apt update && DEBIAN_FRONTEND=noninteractive $apt install -y --no-install-recommends ${missing[*]}"
if [[ $(id -u) != 0 ]]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with:  sudo sh -c '$cmd'" >&2
  exit 1
fi
echo "Installing: ${missing[*]}" >&2
sh -c "$cmd" >&2
