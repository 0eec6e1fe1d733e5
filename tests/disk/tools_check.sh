#!/usr/bin/env bash
# Images written by the disk engine under Wine, read back by the Linux tools:
# partition tables with sfdisk and fdisk, FAT volumes with fsck.fat and mtools.
# The test program is copied into the work folder so that the boot data file
# it writes beside itself is its own.
#   tools_check.sh <run-gtest.sh> <disk_tests.exe> <work folder>
set -euo pipefail
fail=0
bad() { echo "FAIL: $*"; fail=1; }
wine_exec=$1
test_exe=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
cd "$work"
cp "$test_exe" ./disk_tests.exe

# The host bridge makes NTFS for the format engine, on images in this folder only.
bridge_py="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../testworld/hostbridge" && pwd)/hostbridge.py"
python3 "$bridge_py" --port-file "$work/bridge.port" --root "$work" &
bridge=$!
trap 'kill "$bridge" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$work/bridge.port" ] && break; sleep 0.1; done
VELMORA_HOSTBRIDGE=$(cat "$work/bridge.port")
export VELMORA_HOSTBRIDGE

# Partitions at 1 MiB formatted by the Linux tools, for the boot-record writers
# that go through volume handles (ToolsCheck.BootRecordWritersThroughVolumeHandles).
# All images are laid out by one Python run (a start each costs seconds on a
# busy machine), then formatted.
#   make_partitioned (<image> <sector size> <MBR type, hex> <partition bytes>)...
make_partitioned() {
  python3 - "$@" <<'PY'
import struct, sys
args = sys.argv[1:]
mib = 1048576
for i in range(0, len(args), 4):
    name, ss, kind, part = args[i], int(args[i + 1]), int(args[i + 2], 16), int(args[i + 3])
    with open(name, "wb") as f:
        f.truncate(mib + part + mib)
        mbr = bytearray(512)
        mbr[440:444] = struct.pack("<I", 0x5EED0000 + ss)
        mbr[446 + 4] = kind
        mbr[446 + 8:446 + 16] = struct.pack("<II", mib // ss, part // ss)
        mbr[510:512] = b"\x55\xaa"
        f.write(mbr)
PY
}
layouts=() fats=()
pbr_fat() {  # <writer> <sector size> <FAT bits> <MBR type> <partition MiB>
  local img="pbr-$1-$2.img" bytes=$(($5 * 1048576))
  layouts+=("$img" "$2" "$4" "$bytes")
  fats+=("$img $2 $3 $bytes")
}
for ss in 512 4096; do
  if [ "$ss" = 512 ]; then fat12=2 fat16=16 fat32=64; else fat12=8 fat16=64 fat32=300; fi
  pbr_fat fat12-dos "$ss" 12 01 "$fat12"
  for w in freeloader freedos dos; do pbr_fat "fat16-$w" "$ss" 16 06 "$fat16"; done
  for w in kolibrios freeloader nt6 nt5 freedos dos; do pbr_fat "fat32-$w" "$ss" 32 0c "$fat32"; done
  layouts+=("pbr-ntfs-$ss.img" "$ss" 07 $((32 * 1048576)))
done
make_partitioned "${layouts[@]}"
for fat in "${fats[@]}"; do
  read -r img ss bits bytes <<<"$fat"
  mkfs.fat -F "$bits" -S "$ss" -s 1 -h $((1048576 / ss)) --offset=$((1048576 / ss)) "$img" $((bytes / 1024)) \
    >/dev/null 2>&1 || bad "mkfs.fat for $img"
done
for ss in 512 4096; do
  truncate -s 32M ntfs-part.img
  mkntfs -F -Q -q -s "$ss" -p $((1048576 / ss)) -H 255 -S 63 ntfs-part.img >/dev/null 2>&1 || bad "mkntfs $ss"
  dd if=ntfs-part.img of="pbr-ntfs-$ss.img" bs=1M seek=1 conv=notrunc,sparse status=none
  rm -f ntfs-part.img
done
for img in pbr-*.img; do sfdisk --dump "$img" >"$img.table"; done

VELMORA_TOOLS_DIR="$work" "$wine_exec" ./disk_tests.exe --gtest_filter='ToolsCheck.*' --gtest_color=no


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

# Partition layouts and boot records: the tools list the planned partitions,
# and the table and signature bytes are those the layout wrote.
for name in mbr-esp mbr-data gpt-esp gpt4k-esp mbr4k-esp; do
  img=$name.img
  ss=$(awk '$1 == "sector" {print $2}' "$name.expect")
  listing=$(fdisk -b "$ss" -l "$img" 2>&1)
  grep -qi corrupt <<<"$listing" && bad "$img: the tools call the table corrupt"
  awk 'index($1, n) == 1 { if ($2 == "*") print "part", $3, $5; else print "part", $2, $4 }' n="$img" <<<"$listing" \
    >"$name.parts"
  grep '^part' "$name.expect" | diff - "$name.parts" >/dev/null || { bad "$img: partitions differ"; echo "$listing"; }
  case $name in
    mbr*)
      sig=$(awk '$1 == "signature" {print $2}' "$name.expect")
      grep -q "Disk identifier: 0x$sig" <<<"$listing" || bad "$img: disk signature changed"
      cmp -s <(dd if="$img" bs=1 skip=$((0x1B8)) count=$((0x200 - 0x1B8)) status=none) "$name.table" ||
        bad "$img: the boot code touched the table or the signature"
      ;;
    gpt*)
      [ "$ss" = 512 ] && { sfdisk --verify "$img" >/dev/null 2>&1 || bad "$img: sfdisk --verify"; }
      ;;
  esac
done
grep -q 'type=ef' <(sfdisk --dump mbr-esp.img) || bad "mbr-esp: no EFI system partition type"
grep -q 'type=c, bootable' <(sfdisk --dump mbr-esp.img) || bad "mbr-esp: data partition not FAT32 LBA and active"
grep -q 'type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, .*name="EFI System Partition"' <(sfdisk --dump gpt-esp.img) ||
  bad "gpt-esp: EFI system partition"
grep -q 'name="Main Data Partition"' <(sfdisk --dump gpt-esp.img) || bad "gpt-esp: data partition name"

# The FAT32 formatter: a clean volume with the label in the OEM code page.
off=$(tr -d '\r\n' < fat32.offset)
size=$(( $(sfdisk --dump fat32.img | awk -F'size= *' '/fat32.img1/ {split($2, a, ","); print a[1]}') * 512 ))
# Only the range's data is copied (the image is 4 GiB, nearly all of it a hole).
python3 - fat32.img fat32-part.img "$off" "$size" <<'PY'
import os, sys
source, target, offset, length = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
end = offset + length
with open(source, "rb") as i, open(target, "wb") as o:
    o.truncate(length)
    at = offset
    while at < end:
        try:
            data = os.lseek(i.fileno(), at, os.SEEK_DATA)
        except OSError:
            break
        if data >= end:
            break
        hole = min(os.lseek(i.fileno(), data, os.SEEK_HOLE), end)
        i.seek(data)
        o.seek(data - offset)
        left = hole - data
        while left:
            block = i.read(min(left, 1 << 20))
            o.write(block)
            left -= len(block)
        at = hole
PY
# fsck.fat cannot decode a double-byte OEM label (Windows stores "U盘" as 55 C5 CC):
# that one remark is expected, anything else is a fault.
fsck.fat -n fat32-part.img >fsck32.txt 2>&1 ||
  ! grep -vE "^fsck.fat |Volume label '.*' stored in root directory is not valid|Auto-removing label|^$|Leaving filesystem unchanged|files, .* clusters" \
    fsck32.txt || { cat fsck32.txt; bad "fsck.fat found faults in the FAT32 volume"; }
minfo -i fat32-part.img :: | grep -q 'disk type="FAT32   "' || bad "fat32: not FAT32"
label=$(dd if=fat32-part.img bs=1 skip=$((0x47)) count=11 status=none | iconv -f CP936 -t UTF-8)
[ "$label" = "U盘        " ] || bad "fat32: label is '$label'"
sfdisk --dump fat32.img | grep -q 'type=c$' || bad "fat32: partition type"
mcopy -i fat32-part.img fsck32.txt ::/CHECK.TXT && mdir -i fat32-part.img :: | grep -q CHECK || bad "fat32: mtools cannot write a file"

# FormatEx of the image machine's format engine: a clean FAT32 volume with its label.
dd if=fmifs-fat32.img of=fmifs-part.img bs=1M iflag=skip_bytes,count_bytes skip=1048576 count=$((600000 * 512)) \
  conv=sparse status=none
fsck.fat -n fmifs-part.img >fsck-fmifs.txt 2>&1 || { cat fsck-fmifs.txt; bad "fsck.fat found faults in the FormatEx volume"; }
minfo -i fmifs-part.img :: >minfo-fmifs.txt 2>&1 || bad "minfo cannot read the FormatEx volume"
grep -q 'disk type="FAT32   "' minfo-fmifs.txt || bad "fmifs: not FAT32"
grep -q 'disk label="VELMORA    "' minfo-fmifs.txt || { cat minfo-fmifs.txt; bad "fmifs: boot sector label"; }
mlabel -s -i fmifs-part.img :: | grep -q 'Volume label is VELMORA' || bad "fmifs: root directory label"
mcopy -i fmifs-part.img fsck-fmifs.txt ::/CHECK.TXT && mdir -i fmifs-part.img :: | grep -q CHECK ||
  bad "fmifs: mtools cannot write a file"
fsck.fat -n fmifs-part.img >/dev/null 2>&1 || bad "fmifs: faults after writing a file"

# The NTFS branch: mkntfs through the host bridge, on the partition only.
dd if=fmifs-ntfs.img of=ntfs-part.img bs=1M iflag=skip_bytes,count_bytes skip=1048576 count=$((600000 * 512)) \
  conv=sparse status=none
[ "$(ntfslabel ntfs-part.img 2>&1)" = Velmora ] || bad "ntfs: label is '$(ntfslabel ntfs-part.img 2>&1)'"
ntfsinfo -m ntfs-part.img >ntfsinfo.txt 2>&1 || { cat ntfsinfo.txt; bad "ntfsinfo cannot read the NTFS volume"; }
grep -q 'Volume Name: Velmora' ntfsinfo.txt || bad "ntfs: volume name"
sfdisk --dump fmifs-ntfs.img | grep -q 'start=        2048, size=      600000, type=7' || bad "ntfs: partition table changed"
[ "$(dd if=fmifs-ntfs.img bs=1 skip=$((1048576 + 3)) count=4 status=none)" = NTFS ] || bad "ntfs: not at the partition start"

# Every partition boot record written through a volume handle: the table is
# the one the tools made, and the file system is still clean for them.
for img in pbr-*.img; do
  [ -f "$img.done" ] || { bad "$img: no boot record written"; continue; }
  sfdisk --dump "$img" | cmp -s - "$img.table" || bad "$img: the partition table changed"
  size=$(( $(stat -c %s "$img") - 2 * 1048576 ))
  dd if="$img" of=pbr-part.img bs=1M iflag=skip_bytes,count_bytes skip=1048576 count="$size" conv=sparse status=none
  case $img in
    pbr-ntfs-*)
      ntfsinfo -m pbr-part.img >pbr-check.txt 2>&1 || { cat pbr-check.txt; bad "$img: ntfsinfo"; }
      ;;
    *)
      # fsck.fat may only remark on FAT32 volumes with few clusters; the NT 6
      # image itself sets the FSInfo free count to 0 (inside the FSInfo sector
      # on 512-byte sectors), which fsck.fat reports and Windows recounts.
      allowed="^fsck.fat |^pbr-part.img: [0-9]+ files|less than the required minimum|but has only|This may lead to problems|^\$"
      case $img in
        pbr-fat32-nt6-512.img) allowed="$allowed|^Free cluster summary wrong \\(0 vs\\. really [0-9]+\\)|Auto-correcting|Leaving filesystem unchanged" ;;
      esac
      fsck.fat -n pbr-part.img >pbr-check.txt 2>&1 || true
      grep -vE "$allowed" pbr-check.txt && { cat pbr-check.txt; bad "$img: fsck.fat remarks"; }
      grep -q "^pbr-part.img: [0-9]* files" pbr-check.txt || { cat pbr-check.txt; bad "$img: fsck.fat could not read it"; }
      ;;
  esac
done
rm -f pbr-part.img

# The bridge formats images in its own folder only, and refuses ranges past the end.
ask_bridge() {
  exec 3<>"/dev/tcp/127.0.0.1/$VELMORA_HOSTBRIDGE"
  printf '%s\n' "$1" >&3
  read -r answer <&3
  exec 3<&-
  echo "$answer"
}
outside=$(mktemp)
truncate -s 400M "$outside"
[ "$(ask_bridge "$(printf 'NTFS\t%s\t1048576\t307200000\t512\t0\tX' "$outside")")" = "ERR image not allowed" ] ||
  bad "bridge: formatted an image outside its folder"
[ "$(tr -d '\0' < "$outside" | wc -c)" = 0 ] || bad "bridge: wrote outside its folder"
rm -f "$outside"
[ "$(ask_bridge "$(printf 'NTFS\t%s\t1048576\t999999999999\t512\t0\tX' "$work/fmifs-ntfs.img")")" = \
  "ERR range past the end of the image" ] || bad "bridge: range past the end"
[ "$(ask_bridge "NTFS bad")" = "ERR bad request" ] || bad "bridge: bad request"

exit $fail
