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
exec wine "$@"
