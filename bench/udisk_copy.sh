#!/usr/bin/env bash
# The system-image copy of the USB making task: a file from the download cache
# (a folder of the host) copied onto the NTFS main partition of a 16 GiB sparse
# disk image, mounted with ntfs-3g and given a drive letter in the Wine prefix;
# the product's CopyFileExW copy against plain 1 MiB and 64 KiB loops. Each of
# the three copies goes onto an image of its own, freshly made, all mounted
# the same way, so that no copy writes into blocks that an earlier one
# allocated in the sparse image. Needs root (FUSE), mkntfs and ntfs-3g.
# Usage: bench/udisk_copy.sh [build folder] [size in MiB]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
mib="${2:-4096}"
exe="$build/bench/udisk_copy_bench.exe"
[[ -f "$exe" ]] || { echo "build udisk_copy_bench first: cmake --build $build --target udisk_copy_bench" >&2; exit 1; }
prefix="${VELMORA_WINEPREFIX:-$build/wineprefix}"
[[ -d "$prefix/dosdevices" ]] || { echo "no Wine prefix at $prefix (scripts/wine-prefix.sh)" >&2; exit 1; }

data="$(mktemp -d "$build/udisk-copy-bench.XXXXXX")"
letters=() mounts=()
cleanup() {
  local l m
  for l in "${letters[@]}"; do rm -f "$prefix/dosdevices/$l:"; done
  for m in "${mounts[@]}"; do mountpoint -q "$m" && umount "$m"; done
  rm -rf "$data"
}
trap cleanup EXIT

echo "making a ${mib} MiB source file and three 16 GiB NTFS images..."
head -c "$((mib * 1048576))" /dev/urandom > "$data/source.bin"
folders=()
for side in copyfile loop1m loop64k; do
  truncate -s 16G "$data/$side.img"
  mkntfs -F -f -q -L Qamor重装 "$data/$side.img" 2>/dev/null
  mkdir -p "$data/$side"
  ntfs-3g "$data/$side.img" "$data/$side" -o big_writes
  mounts+=("$data/$side")
  mkdir -p "$data/$side/image"
  letter=""
  for l in m n o p q r s t u v w; do
    if [[ ! -e "$prefix/dosdevices/$l:" ]]; then letter=$l; break; fi
  done
  [[ -n "$letter" ]] || { echo "no free drive letter in the prefix" >&2; exit 1; }
  ln -s "$data/$side" "$prefix/dosdevices/$letter:"
  letters+=("$letter")
  folders+=("${letter^^}:\\image")
done

src="Z:$(echo "$data/source.bin" | tr / '\\\\')"
"$build/wine-exec.sh" "$exe" "$src" "${folders[@]}" | tr -d '\r'
