#!/usr/bin/env bash
# Boot records on real file systems: makes FAT12, FAT16 and FAT32 volumes with
# mkfs.fat, NTFS volumes with mkntfs and MBR disks with sfdisk, at 512- and
# 4096-byte sectors, at the start of the image file and 1 MiB into it; runs
# the Wine test program that writes and checks the boot records; then checks
# every file system with fsck.fat -n (or ntfsfix -n) and every partition table
# with sfdisk.
#
# usage: run-image-tests.sh <test program .exe> <run-gtest.sh> <work folder>
set -euo pipefail
exe="$1"
wine_exec="$2"
work="$3"
MiB=1048576

rm -rf "$work"
mkdir -p "$work"
manifest="$work/manifest.txt"
: >"$manifest"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The file system of a case, as its own file (the partition cut out of the image).
partition_of() {
  local file=$1 off=$2
  if [ "$off" = 0 ]; then
    echo "$file"
  else
    dd if="$file" of="$work/part.img" bs=$MiB skip=$((off / MiB)) conv=sparse status=none
    echo "$work/part.img"
  fi
}

make_fat() { # bits sectorSize offset label file
  local bits=$1 ss=$2 off=$3 label=$4 file=$5 size
  case $bits in
    12) size=8 ;;
    16) size=64 ;;
    32) if [ "$ss" = 4096 ]; then size=300; else size=40; fi ;;
  esac
  truncate -s $((size * MiB + off)) "$file"
  local args=(-F "$bits" -S "$ss" -i 1234ABCD)
  [ "$off" = 0 ] || args+=(--offset $((off / ss)))
  [ -z "$label" ] || args+=(-n "$label")
  mkfs.fat "${args[@]}" "$file" >/dev/null
}

make_ntfs() { # sectorSize offset file
  local ss=$1 off=$2 file=$3
  truncate -s $((16 * MiB)) "$work/ntfs.tmp"
  mkntfs -F -Q -s "$ss" -c 4096 "$work/ntfs.tmp" >/dev/null 2>&1
  truncate -s $((16 * MiB + off)) "$file"
  dd if="$work/ntfs.tmp" of="$file" bs=$MiB seek=$((off / MiB)) conv=sparse,notrunc status=none
  rm -f "$work/ntfs.tmp"
}

# sfdisk counts in 512-byte sectors on an image file; the table's bytes are
# what matters here, whatever sector size the writer then works with.
make_mbr_disk() { # file
  local file=$1
  truncate -s $((32 * MiB)) "$file"
  printf 'label: dos\nlabel-id: 0x5eed1234\nstart=2048, size=16384, type=c, bootable\nstart=32768, type=83\n' |
    sfdisk "$file" >/dev/null
  sfdisk --dump "$file" >"$file.table"
}

for ss in 512 4096; do
  for off in 0 $MiB; do
    # The label is kept on labelled volumes and replaced by "NO NAME" on
    # unlabelled ones, so that the volume's own label stays consistent.
    if [ "$off" = 0 ]; then keep=1 label=VELMORA; else keep=0 label=""; fi
    for entry in 12:Fat12Dos 16:Fat16FreeLoader 16:Fat16FreeDos 16:Fat16Dos 32:Fat32KolibriOs \
                 32:Fat32FreeLoader 32:Fat32Nt6 32:Fat32Nt5 32:Fat32FreeDos 32:Fat32Dos; do
      bits=${entry%%:*} writer=${entry#*:}
      file="$work/$writer-$ss-$off.img"
      make_fat "$bits" "$ss" "$off" "$label" "$file"
      fsck.fat -n "$(partition_of "$file" "$off")" >/dev/null || fail "fresh $file is not clean"
      echo "$file fat$bits $writer $ss $off $keep" >>"$manifest"
    done
    file="$work/ntfs-$ss-$off.img"
    make_ntfs "$ss" "$off" "$file"
    echo "$file ntfs Ntfs $ss $off 0" >>"$manifest"
  done
  for writer in Grub4dos ProtectiveMessage Win7; do
    file="$work/mbr-$writer-$ss.img"
    make_mbr_disk "$file"
    echo "$file mbr $writer $ss 0 0" >>"$manifest"
  done
done

BOOTREC_IMAGE_MANIFEST="$manifest" "$wine_exec" "$exe" --gtest_color=no || fail "the Wine test program failed"

while read -r file kind writer ss off keep; do
  part="$(partition_of "$file" "$off")"
  case $kind in
    fat*)
      rc=0
      out="$(fsck.fat -n "$part" 2>&1)" || rc=$?
      if [ "$writer" = Fat32Nt6 ] && [ "$ss" = 512 ]; then
        # This boot record deliberately sets the FSInfo free count to 0 (and
        # the next-free hint to 2): fsck reports exactly that and nothing else.
        rest="$(grep -v -e '^fsck.fat ' -e '^Free cluster summary wrong (0 vs. really [0-9]*)$' \
                  -e '^  Auto-correcting.$' -e '^$' -e '^Leaving filesystem unchanged.$' \
                  -e ': [0-9]* files, [0-9]*/[0-9]* clusters$' <<<"$out" || true)"
        if [ "$rc" != 1 ] || ! grep -q '^Free cluster summary wrong (0 vs. really' <<<"$out" || [ -n "$rest" ]; then
          fail "fsck.fat on $file (rc $rc): $out"
        fi
      elif [ "$rc" != 0 ]; then
        fail "fsck.fat on $file (rc $rc): $out"
      fi
      ;;
    ntfs)
      # The writer replaces the boot code of the primary boot sector only, so
      # ntfsfix finds the backup boot sector (mkntfs's code) different from
      # it; the volume must still mount, its MFT be sound, its root be
      # listable, and its parameter block equal the backup's.
      out="$(ntfsfix -n "$part" 2>&1)" || true
      { grep -q '^Mounting volume... OK' <<<"$out" &&
        grep -q 'MFTMirr completed successfully' <<<"$out"; } || fail "ntfsfix on $file: $out"
      ntfsls "$part" >/dev/null 2>&1 || fail "ntfsls cannot read $file"
      python3 - "$part" <<'PY' || fail "NTFS parameter block of $file differs from its backup"
import struct, sys
with open(sys.argv[1], 'rb') as d:
    boot = d.read(512)
    bps = struct.unpack('<H', boot[0x0B:0x0D])[0]
    total = struct.unpack('<Q', boot[0x28:0x30])[0]
    d.seek(total * bps)
    backup = d.read(512)
sys.exit(0 if backup[0x0B:0x54] == boot[0x0B:0x54] and backup[3:11] == b'NTFS    ' else 1)
PY
      ;;
    mbr)
      sfdisk --dump "$file" | cmp -s - "$file.table" || fail "partition table of $file changed"
      ;;
  esac
done <"$manifest"

cases=$(wc -l <"$manifest")
if [ "$failures" != 0 ]; then
  echo "$failures of $cases image checks failed"
  exit 1
fi
echo "all $cases images checked"
rm -rf "$work"
