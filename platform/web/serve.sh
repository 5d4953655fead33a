#!/usr/bin/env bash
# Builds the web page (every toy) and serves it with a plain static server.
#   ./run.sh web [--port N] [--lan] [--https]
#     --port N   port to listen on (default 8000)
#     --lan      listen on every network interface, so a phone on the same network can open the page
#                (default: this computer only)
#     --https    serve over https, with a certificate from a certificate authority of this computer's
#                own that a phone can trust (the page links it and says how); phones only report their
#                motion sensor to https pages (or to localhost)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)

port=8000 lan=0 https=0
while (($#)); do
  case $1 in
    --port) [[ ${2:-} =~ ^[0-9]+$ ]] && ((10#$2 >= 1 && 10#$2 <= 65535)) || { echo "--port needs a number 1..65535" >&2; exit 2; }
            port=$((10#$2)); shift 2 ;;
    --lan) lan=1; shift ;;
    --https) https=1; shift ;;
    -h|--help) sed -n '2,9s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "unknown option '$1' (try ./run.sh web --help)" >&2; exit 2 ;;
  esac
done

"$here/tools/setup.sh" "$here/tools/deps/web.txt"
"$here/tools/build.sh" web
site=$here/build/web/site

bind=127.0.0.1
((lan)) && bind=0.0.0.0
scheme=http
((https)) && scheme=https
addresses=()
if ((lan)); then
  read -ra addresses <<<"$(hostname -I 2>/dev/null || true)"
fi

args=(--site "$site" --bind "$bind" --port "$port")
if ((https)); then
  tls=$here/build/web/tls
  san="DNS:localhost,IP:127.0.0.1"
  for a in "${addresses[@]}"; do [[ $a == *:* ]] || san+=",IP:$a"; done
  "$here/platform/web/make_cert.sh" "$tls" "$san"
  args+=(--cert "$tls/cert.pem" --key "$tls/key.pem" --ca-cert "${XDG_CONFIG_HOME:-$HOME/.config}/pokitto-sand/web-ca.pem")
fi

banner() {  # printed by the server once it listens, so that a taken port says only that
  echo "Serving the sand toys from $site"
  echo "  open  $scheme://localhost:$port/"
  if ((lan)); then
    phone=
    for a in "${addresses[@]}"; do
      [[ $a == *:* ]] && continue
      echo "  phone $scheme://$a:$port/   (same Wi-Fi network)"
      phone=${phone:-$scheme://$a:$port/}
    done
    # The phone's address as a QR code for its camera, so nobody types it.
    if [[ -n $phone ]] && command -v qrencode >/dev/null; then
      echo "  or scan $phone:"
      qrencode -t ANSIUTF8 -m 2 "$phone"
    fi
    ((https)) && echo "  Until the phone trusts this computer's certificate authority, accept the browser's warning: all but
  installing and offline play works so. To trust it, the page links the authority's certificate
  (${phone:-$scheme://<address>:$port/}ca.crt) and says how (docs/web-page.md)."
    ((https)) || echo "  Over plain http phones keep the motion sensor to themselves: add --https, or drag on the screen."
  else
    echo "  For a phone on the same network: ./run.sh web --lan --https"
  fi
  echo "Stop with Ctrl-C."
}
exec python3 "$here/platform/web/static_server.py" "${args[@]}" --banner "$(banner)"
