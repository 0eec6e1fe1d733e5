#!/usr/bin/env bash
# Makes the demo machine's disks and its description file, and mounts the
# data partition as D: of the prefix.
#   make-world.sh <state folder> <prefix> [plug_after_window title]
# In the state folder:
#   usb.img     16 GiB, blank, removable, plugged once the main window shows
#   system.img  a fixed MBR disk big enough for every image family, one NTFS
#               partition at 1 MiB: the disk engine's answers for C: (C:'s
#               files stay in the prefix's drive_c)
#   data.img    a fixed MBR disk, one NTFS partition at 1 MiB with more than
#               8 GiB free, attached through a loop device and mounted with
#               ntfs-3g (FUSE) at mnt-d, which the prefix maps as D:
#   demo-world.ini, and mounts.list for cleanup.sh (run it from a trap).
# Needs root, loop devices and FUSE; without them it stops with the reason.
set -euo pipefail
state=$1 prefix=$2 plug_title=${3:-}
fail() { echo "set-up error: $*" >&2; exit 2; }
mkdir -p "$state"
state="$(cd "$state" && pwd)"
[[ $EUID -eq 0 ]] || fail "the demo world needs root (loop devices and FUSE mounts)"
command -v losetup >/dev/null && command -v mkntfs >/dev/null && command -v ntfs-3g >/dev/null \
  || fail "losetup, mkntfs and ntfs-3g are needed (scripts/setup.sh installs them)"
[[ -e /dev/loop-control ]] || fail "no loop devices on this machine (/dev/loop-control is missing)"
[[ -c /dev/fuse ]] || fail "no FUSE on this machine (/dev/fuse is missing)"
[[ -d "$prefix/dosdevices" ]] || fail "no Wine prefix at $prefix"
prefix="$(cd "$prefix" && pwd)"

GiB=$((1024 * 1024 * 1024))
# Whatever an earlier run left mounted goes first.
bash "$(dirname "${BASH_SOURCE[0]}")/cleanup.sh" "$state"
: > "$state/mounts.list"

# One MBR partition of type 7 from 1 MiB to the end.
partition() { printf 'label: dos\nstart=2048, type=7\n' | sfdisk -q "$1" >/dev/null; }

# An NTFS file system on the partition at 1 MiB, made through a loop device
# that stays attached when keep is given (recorded for cleanup).
ntfs_on() {
  local image=$1 label=$2 keep=${3:-}
  local size=$(($(stat -c %s "$image") - 1048576))
  local loop
  loop="$(losetup -f --show -o 1048576 --sizelimit "$size" "$image")" || fail "no free loop device for $image"
  echo "loop $loop" >> "$state/mounts.list"
  mkntfs -Q -F -q -L "$label" -p 2048 -H 255 -S 63 "$loop" >/dev/null || fail "mkntfs failed on $image"
  if [[ -z "$keep" ]]; then
    losetup -d "$loop"
    sed -i "\|^loop $loop\$|d" "$state/mounts.list"
  fi
  echo "$loop"
}

rm -f "$state/usb.img" "$state/system.img" "$state/data.img"
truncate -s $((16 * GiB)) "$state/usb.img"
truncate -s $((512 * GiB)) "$state/system.img"
partition "$state/system.img"
ntfs_on "$state/system.img" System >/dev/null
truncate -s $((24 * GiB)) "$state/data.img"
partition "$state/data.img"
loop="$(ntfs_on "$state/data.img" Data keep)"
mkdir -p "$state/mnt-d"
ntfs-3g "$loop" "$state/mnt-d" || fail "ntfs-3g cannot mount $loop (FUSE refused?)"
echo "mount $state/mnt-d" >> "$state/mounts.list"
ln -sfn "$state/mnt-d" "$prefix/dosdevices/d:"
echo "link $prefix/dosdevices/d:" >> "$state/mounts.list"

win() { echo "Z:${1//\//\\}"; }
{
  printf '[world]\r\ndisks=system,data,usb\r\nwindows=C\r\nplug_after_window=%s\r\nplug_delay_ms=1000\r\n' "$plug_title"
  printf '[system]\r\nimage=%s\r\nremovable=0\r\nletter=C\r\noffset=1048576\r\n' "$(win "$state/system.img")"
  printf '[data]\r\nimage=%s\r\nremovable=0\r\nletter=D\r\noffset=1048576\r\n' "$(win "$state/data.img")"
  printf '[usb]\r\nimage=%s\r\nremovable=1\r\nplug=later\r\nreal_drives=1\r\nfriendly_name=Velmora Demo USB Device\r\n' \
    "$(win "$state/usb.img")"
} > "$state/demo-world.ini"
echo "demo world ready: $state/demo-world.ini (D: free $(df -h --output=avail "$state/mnt-d" | tail -1 | tr -d ' '))"
