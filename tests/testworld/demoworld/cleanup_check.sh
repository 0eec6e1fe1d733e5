#!/usr/bin/env bash
# The demo world's clean-up after a run that was killed outright: an NTFS
# mount whose ntfs-3g process died ("Transport endpoint is not connected") and
# a loop device over an image of the state folder go, whether or not the
# mounts list still names them. Needs root, loop devices and FUSE.
#   cleanup_check.sh <work folder>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cleanup="$here/../../../testworld/demoworld/cleanup.sh"
work=$1
fail() { echo "cleanup check: $*" >&2; exit 1; }
[[ $EUID -eq 0 && -c /dev/fuse && -e /dev/loop-control ]] || fail "needs root, FUSE and loop devices"

# The whole test tidies after itself even when a step fails.
tidy() {
  awk -v p="$work/" 'index($2, p) == 1 { print $2 }' /proc/mounts | sort -r | xargs -r -n1 umount -l 2>/dev/null
  losetup -a | awk -F: -v p="($work/" 'index($0, p) { print $1 }' | xargs -r -n1 losetup -d 2>/dev/null
  rm -rf "$work"
}
trap tidy EXIT

# A state folder as a killed run leaves it: a dead FUSE mount and a loop device.
leave_behind() {
  local state=$1
  mkdir -p "$state/mnt"
  truncate -s 16M "$state/data.img"
  mkntfs -F -q -f "$state/data.img" >/dev/null 2>&1
  ntfs-3g "$state/data.img" "$state/mnt"
  truncate -s 4M "$state/other.img"
  losetup -f --show "$state/other.img" >/dev/null
  pkill -KILL -f "ntfs-3g $state/data.img" || fail "no ntfs-3g process to kill"
  for _ in $(seq 1 50); do
    ls "$state/mnt" >/dev/null 2>&1 || break
    sleep 0.1
  done
  ls "$state/mnt" >/dev/null 2>&1 && fail "the mount did not die with its process"
  return 0
}
left() {
  local state=$1
  awk -v p="$state/" 'index($2, p) == 1 { found = 1 } END { exit !found }' /proc/mounts && return 0
  losetup -a | grep -qF "($state/" && return 0
  return 1
}

rm -rf "$work"
for listed in no yes; do
  state="$work/state-$listed"
  leave_behind "$state"
  left "$state" || fail "the fixture left nothing behind"
  if [[ $listed == yes ]]; then
    printf 'dir %s\nmount %s\n' "$state/mnt" "$state/mnt" > "$state/mounts.list"
  fi
  bash "$cleanup" "$state"
  left "$state" && fail "with the list ($listed) a mount or loop device under the state folder stayed"
  [[ ! -e "$state/mounts.list" ]] || fail "the mounts list stayed"
done
echo "cleanup check: passed"
