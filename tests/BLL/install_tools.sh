#!/usr/bin/env bash
# Puts the tool stand-ins into the prefix's system folder and lays out the
# WinPE system drive X: (mapped through the prefix's dosdevices).
#   install_tools.sh <prefix> <tools folder> <X: folder> <WinPE program folder>
set -euo pipefail
prefix=$1 tools=$2 xdir=$3 winpe=$4
system32="$prefix/drive_c/windows/system32"
[[ -d "$system32" ]] || { echo "no prefix at $prefix (run scripts/wine-prefix.sh)" >&2; exit 1; }
cp -f "$tools"/*.exe "$tools"/*.com "$system32/"
mkdir -p "$xdir/Windows/System32"
cp -f "$tools"/*.exe "$tools"/*.com "$xdir/Windows/System32/"
cp -f "$system32/cmd.exe" "$xdir/Windows/System32/cmd.exe"
mkdir -p "$xdir/winpe"
cp -f "$winpe/QMDuvEzoduPE.exe" "$xdir/winpe/"
ln -sfn "$xdir" "$prefix/dosdevices/x:"
