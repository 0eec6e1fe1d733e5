#!/usr/bin/env bash
# The image world's real drives under Wine, checked from Linux: prepares the
# images, runs the host bridge for the test prefix, runs RealDrives.* of the
# disk tests, then reads what they wrote through the letters out of the
# images with mtools, fsck.fat and ntfs-3g's tools. The trap stops the bridge
# and unmounts and detaches whatever is left, also on failure or time-out.
# Without root, loop devices or FUSE it fails with the reason.
#   real_drives.sh <run-gtest.sh> <disk_tests.exe> <work folder>
set -euo pipefail
wine_exec=$1 test_exe=$2 work=$3
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../../testworld/hostbridge/bridge-session.sh"
bridge_need_machine
trap bridge_stop EXIT
trap 'echo "real drives: stopped" >&2; exit 143' INT TERM
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }
export LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1
MiB=1048576

rm -rf "$work/images"
mkdir -p "$work/images"
img="$work/images/disks.img" pulled="$work/images/pulled.img"
truncate -s $((80 * MiB)) "$img"
printf 'label: dos\nstart=2048, size=65536, type=6\nstart=69632, size=65536, type=7\nstart=137216, size=16384, type=83\n' \
  | sfdisk -q "$img"
mkfs.fat -F 16 -s 4 -h 2048 --offset=2048 -n STAGED "$img" $((32 * 1024)) >/dev/null
loop="$(losetup -f --show -o $((34 * MiB)) --sizelimit $((32 * MiB)) "$img")"
mkntfs -Q -F -q -L Ntfs -p 69632 -H 255 -S 63 "$loop" >/dev/null || bad "mkntfs"
losetup -d "$loop"
truncate -s $((20 * MiB)) "$pulled"
printf 'label: dos\nstart=2048, size=32768, type=6\n' | sfdisk -q "$pulled"
mkfs.fat -F 16 -h 2048 --offset=2048 "$pulled" $((16 * 1024)) >/dev/null

prefix="${VELMORA_WINEPREFIX:-$(dirname "$wine_exec")/wineprefix}"
# The format tests make their images in the prefix's temporary folder.
bridge_start "$work/bridge" "$prefix" "$work/images" "$prefix/drive_c"
# In the background, so that a TERM from CTest's time-out reaches the trap at
# once instead of after the program.
VELMORA_REAL_DRIVES="Z:${work//\//\\}\\images" "$wine_exec" "$test_exe" --gtest_filter='RealDrives*' \
  --gtest_color=no &
wait $! || bad "the Wine side"

# The world has ended: every drive is gone from the prefix and the bridge.
for l in j k l m n; do [[ -e "$prefix/dosdevices/$l:" ]] && bad "drive $l: outlived the world"; done
[[ -z "$(grep -v '^$' "$work/bridge/mounts.list" || true)" ]] || bad "the bridge still lists: $(cat "$work/bridge/mounts.list")"

fat="$img@@$MiB"
[[ "$(mtype -i "$fat" ::/装机/说明.txt 2>&1)" == "fat through J:" ]] || bad "the file written on J: is not in the FAT partition"
mattrib -i "$fat" ::/装机 | grep -q '^ *H\|H  *::' || bad "the hidden folder is not hidden in the image: $(mattrib -i "$fat" ::/装机)"
mdir -b -i "$fat" ::/ | grep -q 'FLUSHED.TXT\|REMOVED.TXT' || bad "the files of the dismount and removal test are missing"
mdir -b -i "$fat" ::/ | grep -qi 'big.bin' && bad "the deleted file is in the image"
minfo -i "$fat" :: | grep -q 'disk label="STAGED     "' || bad "FAT label changed"
loop="$(losetup -f --show -r -o $MiB --sizelimit $((32 * MiB)) "$img")"
fsck.fat -n "$loop" > "$work/fsck.txt" 2>&1 || bad "fsck.fat: $(cat "$work/fsck.txt")"
losetup -d "$loop"
loop="$(losetup -f --show -r -o $((34 * MiB)) --sizelimit $((32 * MiB)) "$img")"
[[ "$(ntfscat "$loop" 系统.txt 2>&1)" == "ntfs through K:" ]] || bad "the file written on K: is not in the NTFS partition"
losetup -d "$loop"
[[ -z "$(mdir -b -i "$pulled@@$MiB" ::/ 2>/dev/null)" ]] || bad "the pulled disk's image was written"

bridge_stop
if grep -qF "$work/" /proc/mounts || losetup -a | grep -qF "$work/"; then
  bad "a mount or loop device outlived the run"
fi
((fail == 0)) && echo "real drives: passed"
exit $fail
