#!/usr/bin/env bash
# Sets everything up and runs the program under Wine on the display (or on a
# private Xvfb when there is none), with its own prefix and the normal driver.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELMORA_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
if [[ -z "${DISPLAY:-}" ]]; then
  Xvfb :77 -screen 0 1280x800x24 >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=:77
  sleep 1
fi
"$root/scripts/wine-prefix.sh" "$build/wineprefix-run" normal

# The makers' services: the local stand-in, in a state folder of the build,
# stopped when the program ends. The program gets the shared token key and a
# service.ini whose hosts point at the stand-in.
api="$build/apiserver-run"
stop_api() { bash "$root/platform/apiserver/stop-server.sh" "$api"; }
trap 'stop_api; [[ -n "${xvfb:-}" ]] && kill "$xvfb" 2>/dev/null || true' EXIT
bash "$root/platform/apiserver/start-server.sh" "$api" "$build/apiserver-files" "$build/demo-tools"
cp "$api/dk.ini" "$build/bin/dk.ini"
cp "$api/service.ini" "$build/bin/service.ini"
read -r api_http api_https _ < "$api/server.info"
echo "API stand-in on http://127.0.0.1:$api_http/ and https://localhost:$api_https/; requests: $api/server.log"

export WINEPREFIX="$build/wineprefix-run" WINEDEBUG=-all LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
status=0
wine "$build/bin/QMVelmoraReNew.exe" "$@" || status=$?
echo "QMVelmoraReNew exited with $status; log: $build/bin/logs/QMLog.log"
[[ -f "$build/bin/logs/QMLog.log" ]] && tail -5 "$build/bin/logs/QMLog.log"
wineserver -k 2>/dev/null || true
exit $status
