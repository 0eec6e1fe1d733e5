#!/usr/bin/env bash
# Starts the API stand-in in the background in a state folder and waits until
# it has written its ports (server.info: "<plain port> <TLS port> <pid>").
# Makes, once per state folder, a test certificate authority and a certificate
# for "localhost"; generates the demo files (cached by recipe hash in the cache
# folder, by default <state>/files-cache); puts the token key (dk.ini), the
# account settings (account.ini) and a service.ini pointing at the server into
# the state folder.
# The toolbox's demo programs are served from the programs folder when given;
# a tool list (the tests' own) is answered in place of the demo catalogue's.
# Usage: start-server.sh <state folder> [files cache folder] [programs folder] [tool list]
set -Eeuo pipefail
# A failed step names itself (openssl's chatter goes to openssl.log, shown then).
trap 'echo "start-server.sh: line $LINENO: \"$BASH_COMMAND\" failed (exit $?)" >&2
      [[ -s openssl.log ]] && tail -n 5 openssl.log >&2' ERR
dir="$(mkdir -p "$1" && cd "$1" && pwd)"
cache="${2:-$dir/files-cache}"
programs="${3:-}"
tools="${4:-}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
bash "$here/stop-server.sh" "$dir"
rm -f "$dir/server.info"
cd "$dir"
if [[ ! -f ca.pem || ! -f localhost.pem || ! -f other-ca.pem ]]; then
  : > openssl.log
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Velmora Test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout ca.key -out ca.pem 2>>openssl.log
  # A second authority that signed nothing the server shows: trusting only it must fail.
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Velmora Other CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout other-ca.key -out other-ca.pem 2>>openssl.log
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout localhost.key -out localhost.csr 2>>openssl.log
  printf 'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n' > ext.cnf
  openssl x509 -req -in localhost.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 \
    -extfile ext.cnf -out localhost.pem 2>>openssl.log
fi
files="$(python3 -B "$here/make_files.py" "$cache" "" "$tools")"
cp "$root/tests/data/dl/dk.ini" dk.ini
cp "$here/account.ini" account.ini
nohup python3 -B "$here/server.py" --info "$dir/server.info" --cert localhost.pem --key localhost.key \
  --service-ini "$root/net/service.ini" --dk-ini dk.ini --account-ini account.ini --files "$files" --programs "$programs" --tools "$tools" \
  > "$dir/server.log" 2>&1 &
echo $! > "$dir/server.pid"
# It waits while the server lives: a loaded machine can take long to start
# Python and load the certificate; a server that died ends the wait at once.
for _ in $(seq 1 1200); do
  if [[ -f "$dir/server.info" ]]; then
    python3 -B "$here/write_service_ini.py" "$root/net/service.ini" "$dir/server.info" "$dir/service.ini"
    exit 0
  fi
  kill -0 "$(cat "$dir/server.pid")" 2>/dev/null || break
  sleep 0.1
done
echo "API stand-in did not start" >&2
cat "$dir/server.log" >&2
exit 1
