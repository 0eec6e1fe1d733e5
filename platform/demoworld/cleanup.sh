#!/usr/bin/env bash
# Undoes what make-world.sh or the host bridge (platform/hostbridge) made and
# listed: unmounts every FUSE and loop mount, detaches every loop device,
# removes the drive links, staging files and mount folders, latest first.
# Safe to run twice and from a trap after a failure or a time-out; never
# fails.
#   cleanup.sh <state folder>
state=$1
list="$state/mounts.list"
[[ -f "$list" ]] || exit 0
tac "$list" | while read -r kind what; do
  case "$kind" in
    mount)
      if mountpoint -q "$what"; then
        fusermount -u "$what" 2>/dev/null || umount "$what" 2>/dev/null || umount -l "$what" 2>/dev/null
      fi ;;
    loop) losetup -d "$what" 2>/dev/null ;;
    link) [[ -L "$what" ]] && rm -f "$what" ;;
    file) [[ -f "$what" ]] && rm -f "$what" ;;
    dir) [[ -d "$what" ]] && ! mountpoint -q "$what" && rmdir "$what" 2>/dev/null ;;
  esac
done
rm -f "$list"
exit 0
