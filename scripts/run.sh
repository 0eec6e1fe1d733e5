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
  trap 'kill $xvfb 2>/dev/null || true' EXIT
  export DISPLAY=:77
  sleep 1
fi
"$root/scripts/wine-prefix.sh" "$build/wineprefix-run" normal
export WINEPREFIX="$build/wineprefix-run" WINEDEBUG=-all LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
wine "$build/bin/QMVelmoraReNew.exe" "$@"
status=$?
echo "QMVelmoraReNew exited with $status; log: $build/bin/logs/QMLog.log"
[[ -f "$build/bin/logs/QMLog.log" ]] && tail -5 "$build/bin/logs/QMLog.log"
wineserver -k 2>/dev/null || true
exit $status
