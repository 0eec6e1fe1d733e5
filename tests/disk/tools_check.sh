#!/usr/bin/env bash
# Images written by the disk engine under Wine, read back by the Linux tools:
# partition tables with sfdisk and fdisk, FAT volumes with fsck.fat and mtools.
# The test program is copied into the work folder so that the boot data file
# it writes beside itself is its own.
#   tools_check.sh <wine-exec.sh> <disk_tests.exe> <work folder>
set -euo pipefail
wine_exec=$1
test_exe=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
cd "$work"
cp "$test_exe" ./disk_tests.exe

VELMORA_TOOLS_DIR="$work" "$wine_exec" ./disk_tests.exe --gtest_filter='ToolsCheck.*' --gtest_color=no

fail=0
bad() { echo "FAIL: $*"; fail=1; }

# The hidden area: partition table kept, FAT16 readable and clean, files intact.
img=hidden-area.img
sfdisk --dump "$img" | grep -q 'start=        2048, size=      100000, type=c' || bad "$img: partition table changed"
sfdisk --dump "$img" | grep -q 'label-id: 0x' || bad "$img: no MBR"
fs_off=$((100 * 1048576 + 0x3000))
fs_len=$((100 * 1048576 - 0x3000))
dd if="$img" of=area-fs.img bs=4096 iflag=skip_bytes,count_bytes skip=$fs_off count=$fs_len status=none
fsck.fat -n area-fs.img >fsck16.txt 2>&1 || { cat fsck16.txt; bad "fsck.fat found faults in the hidden area"; }
minfo -i area-fs.img :: | grep -q 'disk label="QamorPE    "' || bad "hidden area label"
mdir -/ -b -i area-fs.img :: | sort >files16.txt
printf '%s\n' ::/BOOT.INI ::/EMPTY.TXT ::/PE/ ::/PE/CFG/ ::/PE/CFG/MENU.LST ::/PE/WINPE.WIM | sort | diff - files16.txt ||
  bad "hidden area file list"
[ "$(mtype -i area-fs.img ::/PE/WINPE.WIM | wc -c)" = 20000 ] || bad "replaced file size"
mlabel -s -i area-fs.img :: | grep -q 'Volume label is QamorPE' || bad "hidden area root label"
mtype -i area-fs.img ::/BOOT.INI | cmp -s - <(head -c 5000 < <(yes abcdefghijklmnopqrstuvwxyz | tr -d '\n')) ||
  bad "file content"

exit $fail
