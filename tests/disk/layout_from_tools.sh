#!/usr/bin/env bash
# Partition tables made by the Linux tools, read by the disk engine, and the
# other way round: sfdisk (512-byte sectors) and fdisk -b 4096 make images,
# the Wine test program reads them through the image world and compares with
# what the tools list; the program also writes tables of its own, which the
# tools must then read back exactly.
#   layout_from_tools.sh <run-gtest.sh> <disk_tests.exe> <work folder>
set -euo pipefail
wine_exec=$1
test_exe=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
cd "$work"

mk() { truncate -s 64M "$1"; }
mk mbr512.img
printf 'label: dos\nlabel-id: 0x5EED1234\nstart=2048, size=16384, type=c\nstart=18432, size=40960, type=7\n' |
  sfdisk -q mbr512.img
mk gpt512.img
printf '%s\n' 'label: gpt' \
  'start=2048, size=16384, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, name="EFI"' \
  'start=18432, size=32768, type=E3C9E316-0B5C-4DB8-817D-F92DF00215AE' \
  'start=51200, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, name="Data"' | sfdisk -q gpt512.img
mk mbr4k.img
printf 'o\nn\np\n1\n\n+8M\nt\nc\nn\np\n2\n\n\nt\n2\n7\nw\n' | fdisk -b 4096 mbr4k.img >/dev/null
mk gpt4k.img
printf 'g\nn\n1\n\n+8M\nt\n1\nn\n2\n\n\nt\n2\n11\nw\n' | fdisk -b 4096 gpt4k.img >/dev/null

# What the tools list: sector size, label and every partition's start and length.
for img in mbr512 gpt512 mbr4k gpt4k; do
  case $img in *4k) ss=4096 ;; *) ss=512 ;; esac
  {
    echo "sector $ss"
    fdisk -b "$ss" -l "$img.img" | awk '/^Disklabel type:/ {print "label", $3}'
    fdisk -b "$ss" -l "$img.img" | awk -v n="$img.img" 'index($1, n) == 1 {
      if ($2 == "*") { print "part", $3, $5 } else { print "part", $2, $4 } }'
  } > "$img.expect"
done

VELMORA_LAYOUT_DIR="$work" "$wine_exec" "$test_exe" --gtest_filter='LayoutFromTools.*' --gtest_color=no

# The tables the engine wrote (see LayoutFromToolsTest.cpp for the layout).
fail=0
check() {
  local img=$1 ss=$2 label=$3
  local listing
  listing=$(fdisk -b "$ss" -l "$img" 2>&1)
  if grep -qi corrupt <<<"$listing"; then echo "$img: the tools call the table corrupt"; echo "$listing"; fail=1; fi
  grep -q "Disklabel type: $label" <<<"$listing" || { echo "$img: not a $label table"; echo "$listing"; fail=1; }
  local one=$((1048576 / ss)) eight=$((8388608 / ss)) nine=$((9437184 / ss)) thirtytwo=$((33554432 / ss))
  awk -v n="$img" 'index($1, n) == 1 { if ($2 == "*") print $3, $5; else print $2, $4 }' <<<"$listing" > parts.txt
  printf '%s %s\n%s %s\n' "$one" "$eight" "$nine" "$thirtytwo" | diff - parts.txt ||
    { echo "$img: partitions differ"; fail=1; }
}
check written-mbr512.img 512 dos
check written-gpt512.img 512 gpt
check written-mbr4k.img 4096 dos
check written-gpt4k.img 4096 gpt
sfdisk --verify written-gpt512.img >/dev/null || { echo "sfdisk --verify failed"; fail=1; }
exit $fail
