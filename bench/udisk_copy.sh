#!/usr/bin/env bash
# The system-image copy of the USB making task: a file from the download cache
# (a folder of the host) copied onto the NTFS main partition of a 16 GiB sparse
# disk image, mounted with ntfs-3g and given a drive letter in the Wine prefix;
# the product's CopyFileExW copy against a plain 1 MiB loop to the same letter.
# Both go through the same ntfs-3g mount. Needs root (FUSE), mkntfs and ntfs-3g.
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
mnt="$data/mnt"
letter=""
cleanup() {
  [[ -n "$letter" ]] && rm -f "$prefix/dosdevices/$letter:"
  mountpoint -q "$mnt" && umount "$mnt"
  rm -rf "$data"
}
trap cleanup EXIT

echo "making a ${mib} MiB source file and a 16 GiB NTFS image..."
head -c "$((mib * 1048576))" /dev/urandom > "$data/source.bin"
truncate -s 16G "$data/disk.img"
mkntfs -F -f -q -L Qamor重装 "$data/disk.img" 2>/dev/null
mkdir -p "$mnt"
ntfs-3g "$data/disk.img" "$mnt" -o big_writes
mkdir -p "$mnt/image"
for l in m n o p q r s t u v w; do
  if [[ ! -e "$prefix/dosdevices/$l:" ]]; then letter=$l; break; fi
done
[[ -n "$letter" ]] || { echo "no free drive letter in the prefix" >&2; exit 1; }
ln -s "$mnt" "$prefix/dosdevices/$letter:"

src="Z:$(echo "$data/source.bin" | tr / '\\\\')"
"$build/wine-exec.sh" "$exe" "$src" "${letter^^}:\\image" | tr -d '\r'
