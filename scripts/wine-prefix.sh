#!/usr/bin/env bash
# Creates a Wine prefix once: wineboot, Windows 10 reported, and (with "null")
# the null graphics driver so windows, painting and timers work without X.
# usage: wine-prefix.sh PREFIX null|normal
set -euo pipefail
prefix="$1" driver="${2:-null}"
# The one list of DLL and program overrides of our prefixes. Wine ships
# builtin dism.exe and shutdown.exe: ours (platform/tools) must run instead,
# and Wine's shutdown must never end the session; winebrowser.exe is our
# recording stand-in (platform/winebrowser), which opens nothing; netsh.exe is
# the tests' recording copy in system32 when there is one (tests/Utility/SysTool.cmake),
# else Wine's own. No Mono or
# Gecko. Add new entries here.
overrides="mscoree,mshtml=;dism.exe,shutdown.exe,winebrowser.exe=n;netsh.exe=n,b"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="$overrides" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
stamp="$prefix/.velmora-$driver-2"
overrides_stamp="$prefix/.velmora-overrides-$(echo "$overrides" | cksum | cut -d' ' -f1)"

# Programs run in the prefix without this script's environment (the tests
# through wine-exec.sh, the demo), so the list is also kept in the prefix.
store_overrides() {
  local group names value name
  IFS=';' read -ra groups <<<"$overrides"
  for group in "${groups[@]}"; do
    names="${group%%=*}" value="${group#*=}"
    case "$value" in n) value=native ;; b) value=builtin ;; n,b) value=native,builtin ;; b,n) value=builtin,native ;; esac
    IFS=',' read -ra list <<<"$names"
    for name in "${list[@]}"; do
      wine reg add 'HKCU\Software\Wine\DllOverrides' /v "$name" /d "$value" /f >/dev/null 2>&1
    done
  done
  wineserver -w
  touch "$overrides_stamp"
}

if [[ -f "$stamp" ]]; then
  [[ -f "$overrides_stamp" ]] || store_overrides
  exit 0
fi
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
store_overrides
touch "$stamp"
