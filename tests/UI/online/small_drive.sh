#!/usr/bin/env bash
# The image fallback on a drive too small for the image: a 40 MiB NTFS
# partition of an image becomes a drive of the test prefix through the host
# bridge, and SmallDrive.* of the online tests download onto it. The trap
# stops the bridge and unmounts whatever is left, also on failure or time-out.
# Without root, loop devices or FUSE it fails with the reason.
#   small_drive.sh <run-gtest.sh> <ui_online_tests.exe> <work folder>
set -euo pipefail
wine_exec=$1 test_exe=$2 work=$3
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../../../testworld/hostbridge/bridge-session.sh"
bridge_need_machine
trap bridge_stop EXIT
trap 'echo "small drive: stopped" >&2; exit 143' INT TERM
trap 'echo "small drive: \"$BASH_COMMAND\" failed ($?)" >&2' ERR
MiB=1048576

rm -rf "$work/images"
mkdir -p "$work/images"
img="$work/images/small.img"
truncate -s $((48 * MiB)) "$img"
printf 'label: dos\nstart=2048, size=81920, type=7\n' | sfdisk -q "$img"
loop="$(losetup -f --show -o $MiB --sizelimit $((40 * MiB)) "$img")"
mkntfs -Q -F -q -L Small -p 2048 -H 255 -S 63 "$loop" >/dev/null || { losetup -d "$loop"; exit 1; }
losetup -d "$loop"

prefix="${VELMORA_WINEPREFIX:-$(dirname "$wine_exec")/wineprefix}"
bridge_start "$work/bridge" "$prefix" "$work/images"
VELMORA_SMALL_DRIVE="Z:${work//\//\\}\\images\\small.img" "$wine_exec" "$test_exe" \
  --gtest_filter='SmallDrive.*' --gtest_color=no
