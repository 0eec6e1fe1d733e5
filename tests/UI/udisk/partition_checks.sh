# Sourced by the USB real-drive scripts: reading the partitions of a disk
# image from Linux. Each check that fails calls bad, which marks the run failed
# (fail=1) and says why; the caller needs $work for scratch files.
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }
MiB=1048576

# fsck.fat -n on the partition that starts at sector $2 of image $1 and has $3 sectors.
# fsck.fat reads a volume label byte by byte in a one-byte code page, so a
# label in the double-byte code page 936 (as Windows writes "U盘") is always
# "not valid" to it; that complaint alone is let through.
fsck_part() {
  local loop rc=0
  loop="$(losetup -f --show -r -o $(($2 * 512)) --sizelimit $(($3 * 512)) "$1")"
  fsck.fat -n "$loop" > "$work/fsck.txt" 2>&1 || rc=$?
  losetup -d "$loop"
  if ((rc != 0)) && grep -v -e '^fsck.fat ' -e 'stored in root directory is not valid' -e 'Auto-removing label' \
    -e '^Leaving filesystem unchanged' -e '^/dev/loop[0-9]*: [0-9]* files' -e '^$' "$work/fsck.txt" | grep -q .; then
    bad "fsck.fat on $(basename "$1") at sector $2: $(cat "$work/fsck.txt")"
  fi
}
# start and size (sectors) and type of partition $2 of image $1, from sfdisk --dump.
part() { sfdisk --dump "$1" | grep "^$1$2 " | sed -E 's/.*start= *([0-9]+), size= *([0-9]+), type=([0-9a-f]+).*/\1 \2 \3/'; }
# The 11 label bytes at byte $3 of the boot sector of the partition at sector $2 of image $1.
label() { dd if="$1" bs=1 skip=$(($2 * 512 + $3)) count=11 status=none; }
