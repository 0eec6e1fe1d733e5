#!/usr/bin/env bash
# Creates a Wine prefix once: wineboot, Windows 10 reported, and (with "null")
# the null graphics driver so windows, painting and timers work without X.
# usage: wine-prefix.sh PREFIX null|normal
set -euo pipefail
prefix="$1" driver="${2:-null}"
# WINEDLLOVERRIDES: no Mono or Gecko; winebrowser.exe is our recording stand-in
# (platform/winebrowser), which tests copy into the system folder.
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winebrowser.exe=n" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
stamp="$prefix/.velmora-$driver-2"
[[ -f "$stamp" ]] && exit 0
echo "wine-prefix: creating $prefix ($driver graphics)" >&2
mkdir -p "$prefix"
if [[ "$driver" == null ]]; then unset DISPLAY; fi
wineboot -i >/dev/null 2>&1 || true
wineserver -w
# Reports Windows 10 everywhere, the version registry values included.
wine winecfg -v win10 >/dev/null 2>&1
wineserver -w
if [[ "$driver" == null ]]; then
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
fi
# A crashing test program ends instead of waiting on the crash dialog.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
wineserver -w
touch "$stamp"
