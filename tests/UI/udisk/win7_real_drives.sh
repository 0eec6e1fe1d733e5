#!/usr/bin/env bash
# The Windows 7 disk preparation on real drives, checked from Linux: runs the
# host bridge for the test prefix, runs Win7RealDrives.* of the Windows 7 test
# program (it makes one 16 GiB image and restores another, writing files
# through the new letters), then reads both images with sfdisk, fsck.fat and
# mtools. The trap stops the bridge and unmounts and detaches whatever is
# left, also on failure or time-out. Without root, loop devices or FUSE it
# fails with the reason.
#   win7_real_drives.sh <run-gtest.sh> <udisk_win7_tests.exe> <work folder>
set -euo pipefail
wine_exec=$1 test_exe=$2 work=$3
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../../../testworld/hostbridge/bridge-session.sh"
source "$here/partition_checks.sh"
bridge_need_machine
trap bridge_stop EXIT
trap 'echo "win7 real drives: stopped" >&2; exit 143' INT TERM
export LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1

rm -rf "$work/images"
mkdir -p "$work/images"
prefix="${VELMORA_WINEPREFIX:-$(dirname "$wine_exec")/wineprefix}"
bridge_start "$work/bridge" "$prefix" "$work/images"
# In the background, so that a TERM from CTest's time-out reaches the trap at
# once instead of after the program.
VELMORA_UDISK_IMAGES="Z:${work//\//\\}\\images" "$wine_exec" "$test_exe" --gtest_filter='Win7RealDrives.*' \
  --gtest_color=no &
wait $! || bad "the Wine side"


make="$work/images/win7_make.img"
if [[ -f "$make" ]]; then
  [[ "$(sfdisk --dump "$make" | grep -c "^$make")" == 1 ]] || bad "the made disk has not one partition: $(sfdisk --dump "$make")"
  read -r start size type <<< "$(part "$make" 1)"
  [[ "$start" == 2048 ]] || bad "the one partition starts at sector $start, not at 1 MiB"
  [[ "$type" == c || "$type" == b ]] || bad "the one partition has type $type, not FAT32"
  fsck_part "$make" "$start" "$size"
  [[ "$(label "$make" "$start" 71 | iconv -f GBK -t UTF-8)" == "U盘        " ]] || bad "the label is not U盘"
  [[ "$(mtype -i "$make@@$((start * 512))" ::/测试/说明.txt 2>&1)" == "win7 one partition" ]] \
    || bad "the file written through the letter is not on the made disk"
else
  bad "no made image"
fi

restore="$work/images/win7_restore.img"
if [[ -f "$restore" ]]; then
  [[ "$(sfdisk --dump "$restore" | grep -c "^$restore")" == 2 ]] || bad "the restored disk has not two partitions: $(sfdisk --dump "$restore")"
  read -r pstart psize ptype <<< "$(part "$restore" 1)"
  read -r mstart msize mtype_ <<< "$(part "$restore" 2)"
  (( psize * 512 >= 500 * MiB && psize * 512 < 501 * MiB )) || bad "the WinPE partition has $psize sectors, not 500 MiB"
  (( mstart >= pstart + psize )) || bad "the partitions overlap"
  [[ "$mtype_" == c || "$mtype_" == b ]] || bad "the main partition has type $mtype_, not FAT32"
  fsck_part "$restore" "$pstart" "$psize"
  fsck_part "$restore" "$mstart" "$msize"
  minfo -i "$restore@@$((pstart * 512))" :: | grep -q 'disk label="QAMORPE    "' \
    || bad "minfo does not read the WinPE label: $(minfo -i "$restore@@$((pstart * 512))" :: 2>&1 | grep label)"
  [[ "$(label "$restore" "$pstart" 43)" == "QAMORPE    " ]] || bad "the WinPE label is $(label "$restore" "$pstart" 43)"
  [[ "$(dd if="$restore" bs=1 skip=$((pstart * 512 + 54)) count=8 status=none)" == "FAT16   " ]] \
    || bad "the WinPE partition is not FAT16"
  [[ "$(label "$restore" "$mstart" 71 | iconv -f GBK -t UTF-8)" == "QAMOR重装  " ]] || bad "the main label is not Qamor重装 (upper case, as FAT keeps it)"
  [[ "$(mtype -i "$restore@@$((pstart * 512))" ::/说明.txt 2>&1)" == "pe" ]] || bad "the WinPE partition lacks its file"
  [[ "$(mtype -i "$restore@@$((mstart * 512))" ::/说明.txt 2>&1)" == "main" ]] || bad "the main partition lacks its file"
else
  bad "no restored image"
fi

cancel="$work/images/win7_cancel.img"
if [[ -f "$cancel" ]]; then
  [[ "$(sfdisk --dump "$cancel" | grep -c "^$cancel")" == 2 ]] \
    || bad "the disk restored by the cancel has not two partitions: $(sfdisk --dump "$cancel")"
  read -r pstart psize ptype <<< "$(part "$cancel" 1)"
  read -r mstart msize mtype_ <<< "$(part "$cancel" 2)"
  fsck_part "$cancel" "$pstart" "$psize"
  fsck_part "$cancel" "$mstart" "$msize"
  [[ "$mtype_" == c || "$mtype_" == b ]] || bad "the cancel's main partition has type $mtype_, not FAT32"
else
  bad "no image for the cancel"
fi

bridge_stop
if grep -qF "$work/" /proc/mounts || losetup -a | grep -qF "$work/"; then
  bad "a mount or loop device outlived the run"
fi
((fail == 0)) && echo "win7 real drives: passed"
exit $fail
