#!/usr/bin/env bash
# Undoes what make-world.sh or the host bridge (testworld/hostbridge) made and
# listed: unmounts every FUSE and loop mount, detaches every loop device,
# removes the drive links, staging files and mount folders, latest first.
# Safe to run twice and from a trap after a failure or a time-out; never
# fails. Mounts and loop devices under the state folder that the list no
# longer names (a run killed outright) go as well.
#   cleanup.sh <state folder>
state=$1
list="$state/mounts.list"
# A mount point whose FUSE process died answers "Transport endpoint is not
# connected" to mountpoint; the mount table still lists it.
mounted() { awk -v p="$1" '$2 == p { found = 1 } END { exit !found }' /proc/mounts; }
unmount() { fusermount -u "$1" 2>/dev/null || umount "$1" 2>/dev/null || umount -l "$1" 2>/dev/null; }
sweep() {
  # What a run killed outright (no trap) left behind under the state folder:
  # its mounts, deepest first, and the loop devices over its images.
  [[ -d "$state" ]] || return 0
  local top
  top="$(cd "$state" && pwd)"
  awk -v p="$top/" 'index($2, p) == 1 { print $2 }' /proc/mounts | sort -r | while read -r point; do
    unmount "$point"
  done
  losetup -a 2>/dev/null | awk -F: -v p="($top/" 'index($0, p) { print $1 }' | while read -r device; do
    losetup -d "$device" 2>/dev/null
  done
  return 0
}
if [[ ! -f "$list" ]]; then
  sweep
  exit 0
fi
tac "$list" | while read -r kind what; do
  case "$kind" in
    mount) mounted "$what" && unmount "$what" ;;
    loop) losetup -d "$what" 2>/dev/null ;;
    link) [[ -L "$what" ]] && rm -f "$what" ;;
    file) [[ -f "$what" ]] && rm -f "$what" ;;
    dir) [[ -d "$what" ]] && ! mountpoint -q "$what" && rmdir "$what" 2>/dev/null ;;
  esac
done
rm -f "$list"
sweep
exit 0
