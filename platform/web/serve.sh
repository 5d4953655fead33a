#!/usr/bin/env bash
# Builds the web page (every toy) and serves it with a plain static server.
#   ./run.sh web [--port N] [--lan] [--https]
#     --port N   port to listen on (default 8000)
#     --lan      listen on every network interface, so a phone on the same network can open the page
#                (default: this computer only)
#     --https    serve over https with a self-signed certificate made for this computer; phones only
#                report their motion sensor to https pages (or to localhost)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)

port=8000 lan=0 https=0
while (($#)); do
  case $1 in
    --port) [[ ${2:-} =~ ^[0-9]+$ ]] && ((10#$2 >= 1 && 10#$2 <= 65535)) || { echo "--port needs a number 1..65535" >&2; exit 2; }
            port=$((10#$2)); shift 2 ;;
    --lan) lan=1; shift ;;
    --https) https=1; shift ;;
    -h|--help) sed -n '2,8s/^# \{0,1\}//p' "$0"; exit 0 ;;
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
  mkdir -p "$tls"
  san="DNS:localhost,IP:127.0.0.1"
  for a in "${addresses[@]}"; do [[ $a == *:* ]] || san+=",IP:$a"; done
  # A new certificate whenever the set of addresses changes; the key never leaves build/web/tls.
  if [[ ! -f $tls/cert.pem || $(cat "$tls/san" 2>/dev/null) != "$san" ]]; then
    (umask 077 && openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=pokitto sand toys" \
      -addext "subjectAltName=$san" -keyout "$tls/key.pem" -out "$tls/cert.pem" 2>/dev/null)
    echo "$san" >"$tls/san"
  fi
  args+=(--cert "$tls/cert.pem" --key "$tls/key.pem")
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
    ((https)) && echo "  The certificate is self-signed: accept the browser's warning once, then tap the page to allow motion."
    ((https)) || echo "  Over plain http phones keep the motion sensor to themselves: add --https, or drag on the screen."
  else
    echo "  For a phone on the same network: ./run.sh web --lan --https"
  fi
  echo "Stop with Ctrl-C."
}
exec python3 "$here/platform/web/static_server.py" "${args[@]}" --banner "$(banner)"
