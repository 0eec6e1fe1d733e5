#!/usr/bin/env bash
# Makes a test certificate authority and a certificate for "localhost", starts
# the test server in the background and waits until it has written its ports.
# Usage: start-server.sh <state folder>
set -euo pipefail
dir="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mkdir -p "$dir"
if [[ -f "$dir/server.pid" ]]; then kill "$(cat "$dir/server.pid")" 2>/dev/null || true; fi
rm -f "$dir/server.info" "$dir/server.pid"
cd "$dir"
if [[ ! -f ca.pem || ! -f localhost.pem || ! -f other-ca.pem ]]; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Velmora Test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout ca.key -out ca.pem 2>/dev/null
  # A second authority that signed nothing the server shows: trusting only it must fail.
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Velmora Other CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout other-ca.key -out other-ca.pem 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout localhost.key -out localhost.csr 2>/dev/null
  printf 'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n' > ext.cnf
  openssl x509 -req -in localhost.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 \
    -extfile ext.cnf -out localhost.pem 2>/dev/null
fi
nohup python3 "$here/net_test_server.py" "$dir/server.info" localhost.pem localhost.key \
  > "$dir/server.log" 2>&1 &
echo $! > "$dir/server.pid"
for _ in $(seq 1 100); do
  [[ -f "$dir/server.info" ]] && exit 0
  sleep 0.1
done
echo "test server did not start" >&2
cat "$dir/server.log" >&2
exit 1
