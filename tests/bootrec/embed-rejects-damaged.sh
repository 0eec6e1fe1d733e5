#!/usr/bin/env bash
# The build step that embeds the boot code must stop on a damaged copy: run it
# on a copy of the images with one byte changed and expect it to fail, naming
# the file; on the intact copy it must succeed.
set -euo pipefail
src="$1"      # bootrec/ source folder
cmake="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r "$src/images" "$work/images"
"$cmake" -DIMAGES_DIR="$work/images" -DMANIFEST="$src/images.cmake" -DOUT="$work/ok.cpp" -P "$src/EmbedBootCode.cmake"
grep -q "kMbrGrub4dos\[423\]" "$work/ok.cpp"
chmod u+w "$work/images/mbr_grub4dos.bin"
printf '\x00' | dd of="$work/images/mbr_grub4dos.bin" bs=1 seek=100 conv=notrunc status=none
printf '\x01' | dd of="$work/images/mbr_grub4dos.bin" bs=1 seek=101 conv=notrunc status=none
if "$cmake" -DIMAGES_DIR="$work/images" -DMANIFEST="$src/images.cmake" -DOUT="$work/bad.cpp" \
     -P "$src/EmbedBootCode.cmake" >"$work/log" 2>&1; then
  echo "a damaged image was embedded"; exit 1
fi
grep -q "mbr_grub4dos.bin has SHA-256" "$work/log" || { cat "$work/log"; exit 1; }
test ! -e "$work/bad.cpp"
echo "damaged copy refused"
