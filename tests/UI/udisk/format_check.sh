#!/usr/bin/env bash
# The format dialog's disks read from Linux: runs FormatFromLinux.* of the USB
# page tests with the host bridge for the test prefix (the disks' letters are
# real drives), then checks the images with sfdisk, fsck.fat, mtools and
# ntfs-3g's tools (format_checks.py). The trap stops the bridge and unmounts
# and detaches whatever is left, also on failure or time-out. Without root,
# loop devices or FUSE it fails with the reason.
#   format_check.sh <run-gtest.sh> <ui_udisk_tests.exe> <work folder> <big|rest>
# big: the disk made with a 4 GiB image (NTFS main partition, about a minute
# of formatting); rest: the small image's disk, the restored disk, and the
# pulled and swapped disks that must come out as they went in.
set -euo pipefail
wine_exec=$1 test_exe=$2 work=$3 part=$4
case "$part" in
  big) filter='FormatFromLinux.MakeWithABigImage' made=(big.img) guarded=() ;;
  rest) filter='FormatFromLinux.MakeWithASmallImage:FormatFromLinux.RestoreWritesTheTwoPartitionFat32Layout:FormatFromLinux.AGoneOrSwappedDiskIsNotErased'
        made=(small.img restore.img) guarded=(held other) ;;
  *) echo "format check: unknown part $part" >&2; exit 2 ;;
esac
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../../../testworld/hostbridge/bridge-session.sh"
bridge_need_machine
trap bridge_stop EXIT
trap 'echo "format check: stopped" >&2; exit 143' INT TERM
export LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1
GiB=$((1024 * 1024 * 1024))

images="$work/images"
rm -rf "$images"
mkdir -p "$images"
# Two USB disks that must come out as they went in: a FAT32 partition with a file each.
for name in "${guarded[@]}"; do
  truncate -s $((16 * GiB)) "$images/$name.img"
  printf 'label: dos\nstart=2048, size=2097152, type=c\n' | sfdisk -q "$images/$name.img"
  mkfs.fat -F 32 -h 2048 --offset=2048 -n "${name^^}" "$images/$name.img" $((1024 * 1024)) >/dev/null
  echo "$name" > "$work/$name.txt"
  mcopy -i "$images/$name.img@@1048576" "$work/$name.txt" ::/KEEP.TXT
done
: > "$work/before.txt"
for name in "${guarded[@]}"; do
  python3 -B "$here/format_checks.py" fingerprint "$images/$name.img" >> "$work/before.txt"
done

prefix="${VELMORA_WINEPREFIX:-$(dirname "$wine_exec")/wineprefix}"
bridge_start "$work/bridge" "$prefix" "$images"
status=0
# In the background, so that a TERM from CTest's time-out reaches the trap at
# once instead of after the program.
VELMORA_FORMAT_CHECK="Z:${images//\//\\}" "$wine_exec" "$test_exe" --gtest_filter="$filter" \
  --gtest_color=no &
wait $! || status=$?
bridge_stop

fail=0
((status == 0)) || { echo "FAIL: the Wine side ($status)" >&2; fail=1; }
python3 -B "$here/format_checks.py" check "$images" "$work/before.txt" "$prefix" "${made[@]}" || fail=1
if grep -qF "$work/" /proc/mounts || losetup -a | grep -qF "$work/"; then
  echo "FAIL: a mount or loop device outlived the run" >&2
  fail=1
fi
((fail == 0)) && echo "format check: passed"
exit $fail
