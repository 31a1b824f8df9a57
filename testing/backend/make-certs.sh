#!/usr/bin/env bash
# Makes the local backend's test certificates in DIR with the openssl command: a test CA
# ("ca.pem", "ca.key"), a server certificate signed by it for "localhost", 127.0.0.1 and every
# further HOST given ("leaf.pem", "leaf.key"), and an unrelated CA ("other-ca.pem") that tests use
# as the wrong roots. Files already there are kept; nothing here is ever committed.
# Usage: make-certs.sh DIR [HOST...]
set -euo pipefail

dir=$1
shift
mkdir -p "$dir"
cd "$dir"
umask 077
# Test programs running side by side may start several backends on the same directory at once.
exec 9>.lock
flock 9

names="DNS:localhost,IP:127.0.0.1"
for host in "$@"; do
  [[ "$host" == localhost ]] || names+=",DNS:$host"
done

self_signed() {  # key, certificate, common name
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 3650 \
    -keyout "$1" -out "$2" -subj "/CN=$3" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}

[[ -s ca.pem && -s ca.key ]] || self_signed ca.key ca.pem "Zarvo local test CA"
[[ -s other-ca.pem ]] || { self_signed other-ca.key other-ca.pem "Unrelated test CA"; rm -f other-ca.key; }

if [[ ! -s leaf.pem || ! -s leaf.key || "$(cat leaf.names 2>/dev/null)" != "$names" ]]; then
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout leaf.key -out leaf.csr -subj "/CN=localhost" 2>/dev/null
  printf '%s\n' "subjectAltName=$names" "basicConstraints=critical,CA:FALSE" \
    "keyUsage=critical,digitalSignature" "extendedKeyUsage=serverAuth" > leaf.ext
  openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -set_serial "0x$(openssl rand -hex 16)" \
    -days 825 -extfile leaf.ext -out leaf.pem 2>/dev/null
  rm -f leaf.csr leaf.ext
  printf '%s' "$names" > leaf.names
fi
chmod 644 ca.pem other-ca.pem leaf.pem
