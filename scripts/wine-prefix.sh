#!/usr/bin/env bash
# Creates a Wine prefix once: wineboot, Windows 10 reported, and (with "null")
# the null graphics driver so windows, painting and timers work without X.
# usage: wine-prefix.sh PREFIX null|normal
set -euo pipefail
prefix="$1" driver="${2:-null}"
# The one list of DLL and program overrides of our prefixes. Wine ships
# builtin dism.exe and shutdown.exe: ours (testworld/tools) must run instead,
# and Wine's shutdown must never end the session; winebrowser.exe is our
# recording stand-in (testworld/winebrowser), which opens nothing; netsh.exe is
# the tests' recording copy in system32 when there is one (tests/Utility/SysTool.cmake),
# else Wine's own. No Mono or
# Gecko. Add new entries here.
overrides="mscoree,mshtml=;dism.exe,shutdown.exe,winebrowser.exe=n;netsh.exe=n,b"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="$overrides" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
stamp="$prefix/.velmora-$driver-2"
log="$prefix/.velmora-setup.log"
overrides_stamp="$prefix/.velmora-overrides-$(echo "$overrides" | cksum | cut -d' ' -f1)"

# Runs one set-up command with its output in the log; a failure ends the
# script with the command and what it printed, never silently.
step() {
  local status=0
  "$@" > "$log.step" 2>&1 || status=$?
  { echo "> $* (exit $status)"; cat "$log.step"; } >> "$log"
  if ((status)); then
    echo "wine-prefix: '$*' failed (exit $status) in $prefix; it printed:" >&2
    tail -n 20 "$log.step" >&2
    exit 1
  fi
  rm -f "$log.step"
}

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
      step wine reg add 'HKCU\Software\Wine\DllOverrides' /v "$name" /d "$value" /f
    done
  done
  step wineserver -w
  touch "$overrides_stamp"
}

# A crash is the program's own to report: Wine starts the debugger named here
# for an exception nothing handled (whatever the program's error mode), which
# prints its own backtrace and can end the process with status 0. The
# prefixes name a debugger that does not exist: the start fails at once and
# the process ends with its exception's code. (With no name at all Wine would
# start its own; with Auto 0 it would ask in a message box.)
debugger_stamp="$prefix/.velmora-no-debugger"
drop_debugger() {
  local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
  step wine reg add "$key" /v Debugger /t REG_SZ /d 'velmora-no-debugger.exe %ld %ld' /f
  step wine reg add "$key" /v Auto /t REG_SZ /d 1 /f
  step wineserver -w
  touch "$debugger_stamp"
}

if [[ -f "$stamp" ]]; then
  [[ -f "$overrides_stamp" ]] || store_overrides
  [[ -f "$debugger_stamp" ]] || drop_debugger
  exit 0
fi
echo "wine-prefix: creating $prefix ($driver graphics)" >&2
mkdir -p "$prefix"
: > "$log"
if [[ "$driver" == null ]]; then unset DISPLAY; fi
# A first start that reports a failure can still have made the prefix: what
# counts is that the steps after it work.
{ echo "> wineboot -i"; wineboot -i 2>&1 || echo "(wineboot ended with $?)"; } >> "$log"
step wineserver -w
# Reports Windows 10 everywhere, the version registry values included.
step wine winecfg -v win10
step wineserver -w
if [[ "$driver" == null ]]; then
  step wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f
fi
# A crashing test program ends instead of waiting on the crash dialog.
step wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
step wineserver -w
store_overrides
drop_debugger
touch "$stamp"
