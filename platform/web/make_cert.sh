#!/usr/bin/env bash
# The https certificate of ./run.sh web --https, signed by a certificate authority of this computer's
# own, which a phone can be told to trust once (the page links it at /ca.crt and says how):
#   make_cert.sh TLS_DIR SAN
#     TLS_DIR  where the server's key and certificate go (cert.pem holds the authority's too, as a chain)
#     SAN      the subjectAltName, e.g. DNS:localhost,IP:127.0.0.1,IP:192.168.1.20
# The authority lives in ${XDG_CONFIG_HOME:-~/.config}/pokitto-sand/: web-ca.pem (public: what phones
# install) and web-ca-key.pem, its secret key, readable by the user alone and never copied anywhere else.
# It is made once and kept; the server's certificate is made again when the addresses change, when the
# authority changed, or within 30 days of its end.
set -euo pipefail
(($# == 2)) || { sed -n '2,10s/^# \{0,1\}//p' "$0" >&2; exit 2; }
tls=$1 san=$2
ca_dir=${XDG_CONFIG_HOME:-$HOME/.config}/pokitto-sand
ca=$ca_dir/web-ca.pem ca_key=$ca_dir/web-ca-key.pem
umask 077
mkdir -p "$ca_dir" "$tls"

if [[ ! -s $ca || ! -s $ca_key ]]; then
  openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 3650 \
    -subj "/CN=Pokitto sand toys on $(hostname -s 2>/dev/null || echo this computer)" \
    -addext "basicConstraints=critical,CA:TRUE,pathlen:0" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$ca_key" -out "$ca" 2>/dev/null
  chmod 600 "$ca_key"
  chmod 644 "$ca"
  echo "Made a certificate authority for the page's https in $ca_dir (its key stays there, readable by you alone)."
fi
chmod 600 "$ca_key"  # whatever made it, it stays the user's alone

fingerprint=$(openssl x509 -in "$ca" -noout -fingerprint -sha256)
if [[ ! -s $tls/cert.pem || ! -s $tls/key.pem || $(cat "$tls/san" 2>/dev/null) != "$san|$fingerprint" ]] ||
   ! openssl x509 -in "$tls/cert.pem" -noout -checkend $((30 * 86400)) >/dev/null 2>&1; then
  ext=$(mktemp)
  trap 'rm -f "$ext" "$tls/csr.pem"' EXIT
  printf '%s\n' "subjectAltName=$san" "basicConstraints=critical,CA:FALSE" \
    "keyUsage=critical,digitalSignature" "extendedKeyUsage=serverAuth" >"$ext"
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=pokitto sand toys" \
    -keyout "$tls/key.pem" -out "$tls/csr.pem" 2>/dev/null
  # 397 days at most: what phones accept of a server's certificate.
  openssl x509 -req -in "$tls/csr.pem" -CA "$ca" -CAkey "$ca_key" -set_serial "0x$(openssl rand -hex 16)" \
    -days 397 -extfile "$ext" -out "$tls/leaf.pem" 2>/dev/null
  cat "$tls/leaf.pem" "$ca" >"$tls/cert.pem"
  rm -f "$tls/leaf.pem"
  echo "$san|$fingerprint" >"$tls/san"
fi
