#!/usr/bin/env bash
# Runs a Windows program under Wine with the test prefix of the build folder.
# Used as CMAKE_CROSSCOMPILING_EMULATOR, so CTest needs no environment of its own.
set -euo pipefail
build_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export WINEPREFIX="${VELMORA_WINEPREFIX:-$build_dir/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
# The overrides (no Mono or Gecko, our stand-ins of dism, shutdown and
# winebrowser) are the one list of scripts/wine-prefix.sh, kept in the prefix's
# registry; the environment repeats them for a prefix made before the list grew.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;dism.exe,shutdown.exe,winebrowser.exe=n;netsh.exe=n,b}"
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
unset DISPLAY WAYLAND_DISPLAY

# The first program of a Wine session starts the wineserver and the prefix's
# system processes (services.exe, explorer.exe, ...), and they keep that
# program's standard output and error open until the session ends. CTest waits
# for a test's pipes to close, so the test that happened to come first would
# last as long as the whole parallel run. Start the session here, away from
# our pipes, before the program: one caller at a time (the lock), and only
# when no wineserver runs for the prefix. The server stays 30 s after its last
# program, so that a run's test programs share one session.
start_session() {
  [[ -d "$WINEPREFIX" ]] || return 0
  exec 9>>"$WINEPREFIX/.velmora-session.lock"
  flock 9
  if wineserver -p30 </dev/null >/dev/null 2>&1 9>&-; then
    wine cmd.exe /c exit </dev/null >/dev/null 2>&1 9>&- || true
  fi
  exec 9>&-
}
start_session
exec wine "$@"
