#!/usr/bin/env bash
# The make command on real drives, checked from Linux: runs the host bridge
# for the test prefix, runs UDiskRealDrives.* of the USB page tests (two 16
# GiB images made into boot disks, for an image under 4 GiB and one of 4
# GiB, with a file written through each new letter), then reads both images
# with sfdisk, fsck.fat, mtools and ntfs-3g's tools. The trap stops the
# bridge and unmounts and detaches whatever is left, also on failure or
# time-out. Without root, loop devices or FUSE it fails with the reason.
#   real_drives_make.sh <wine-exec.sh> <ui_udisk_tests.exe> <work folder>
set -euo pipefail
wine_exec=$1 test_exe=$2 work=$3
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../../../platform/hostbridge/bridge-session.sh"
source "$here/partition_checks.sh"
bridge_need_machine
trap bridge_stop EXIT
trap 'echo "real drives make: stopped" >&2; exit 143' INT TERM
export LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1

rm -rf "$work/images"
mkdir -p "$work/images"
prefix="${VELMORA_WINEPREFIX:-$(dirname "$wine_exec")/wineprefix}"
bridge_start "$work/bridge" "$prefix" "$work/images"
VELMORA_UDISK_IMAGES="Z:${work//\//\\}\\images" "$wine_exec" "$test_exe" --gtest_filter='UDiskRealDrives.*' \
  --gtest_color=no || bad "the Wine side"
total=$((16 * 1024 * 1024 * 2))  # sectors of a 16 GiB image

for name in make_fat32 make_ntfs; do
  img="$work/images/$name.img"
  [[ -f "$img" ]] || { bad "no image $name"; continue; }
  [[ "$(sfdisk --dump "$img" | grep -c "^$img")" == 2 ]] || { bad "$name has not two partitions: $(sfdisk --dump "$img")"; continue; }
  read -r pstart psize ptype <<< "$(part "$img" 1)"
  read -r mstart msize mtype_ <<< "$(part "$img" 2)"
  (( psize * 512 >= 500 * MiB && psize * 512 < 501 * MiB )) || bad "$name: the WinPE partition has $psize sectors, not 500 MiB"
  (( mstart >= pstart + psize )) || bad "$name: the partitions overlap"
  (( mstart + msize <= total && mstart + msize + 2048 > total )) || bad "$name: the main partition does not reach the end"
  fsck_part "$img" "$pstart" "$psize"
  minfo -i "$img@@$((pstart * 512))" :: | grep -q 'disk label="QAMORPE    "' \
    || bad "$name: minfo does not read the WinPE label"
  [[ "$(dd if="$img" bs=1 skip=$((pstart * 512 + 54)) count=8 status=none)" == "FAT16   " ]] || bad "$name: the WinPE partition is not FAT16"
  [[ "$(mtype -i "$img@@$((pstart * 512))" ::/说明.txt 2>&1)" == "pe" ]] || bad "$name: the WinPE partition lacks its file"
  if [[ $name == make_fat32 ]]; then
    [[ "$mtype_" == c || "$mtype_" == b ]] || bad "$name: the main partition has type $mtype_, not FAT32"
    fsck_part "$img" "$mstart" "$msize"
    [[ "$(label "$img" "$mstart" 71 | iconv -f GBK -t UTF-8)" == "QAMOR重装  " ]] || bad "$name: the main label is not Qamor重装"
    [[ "$(mtype -i "$img@@$((mstart * 512))" ::/说明.txt 2>&1)" == "main" ]] || bad "$name: the main partition lacks its file"
  else
    [[ "$mtype_" == 7 ]] || bad "$name: the main partition has type $mtype_, not NTFS"
    loop="$(losetup -f --show -r -o $((mstart * 512)) --sizelimit $((msize * 512)) "$img")"
    ntfsinfo -m "$loop" > "$work/ntfsinfo.txt" 2>&1 || bad "$name: ntfsinfo: $(cat "$work/ntfsinfo.txt")"
    [[ "$(ntfslabel "$loop" 2>&1)" == "Qamor重装" ]] || bad "$name: ntfslabel reads $(ntfslabel "$loop" 2>&1)"
    [[ "$(ntfscat "$loop" 说明.txt 2>&1)" == "main" ]] || bad "$name: the main partition lacks its file"
    losetup -d "$loop"
  fi
done

bridge_stop
if grep -qF "$work/" /proc/mounts || losetup -a | grep -qF "$work/"; then
  bad "a mount or loop device outlived the run"
fi
((fail == 0)) && echo "real drives make: passed"
exit $fail
