#!/usr/bin/env bash
# Runs a Windows program under Wine with the test prefix of the build folder.
# Used as CMAKE_CROSSCOMPILING_EMULATOR, so CTest needs no environment of its own.
set -euo pipefail
build_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export WINEPREFIX="${VELMORA_WINEPREFIX:-$build_dir/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
unset DISPLAY WAYLAND_DISPLAY
exec wine "$@"
