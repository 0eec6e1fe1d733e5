#!/usr/bin/env bash
# Runs a Windows program under Wine with the test prefix of the build folder.
# Used as CMAKE_CROSSCOMPILING_EMULATOR, so CTest needs no environment of its own.
set -euo pipefail
build_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export WINEPREFIX="${VELMORA_WINEPREFIX:-$build_dir/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
# The same list as scripts/wine-prefix.sh: no Mono or Gecko, and the recording
# stand-in of winebrowser.exe (tests put it into the system folder) in place of Wine's.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winebrowser.exe=n}"
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
unset DISPLAY WAYLAND_DISPLAY
exec wine "$@"
