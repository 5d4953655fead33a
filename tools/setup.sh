#!/usr/bin/env bash
# Installs the Debian packages listed in the given dependency files (tools/deps/*.txt) when missing.
# As root it runs apt-get non-interactively; otherwise it prints the exact command and stops.
set -euo pipefail
want=()
for list in "$@"; do
  [[ -f $list ]] || continue
  while read -r pkg _; do
    [[ -z $pkg || $pkg == \#* ]] && continue
    want+=("$pkg")
  done <"$list"
done
missing=()
for pkg in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
((${#missing[@]} == 0)) && exit 0
cmd="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]}"
if [[ $(id -u) != 0 ]]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with:  sudo sh -c '$cmd'" >&2
  exit 1
fi
echo "Installing: ${missing[*]}" >&2
sh -c "$cmd" >&2
