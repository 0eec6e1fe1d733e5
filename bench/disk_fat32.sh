#!/usr/bin/env bash
# FAT32 on a 64 GiB sparse image: the engine's formatter under Wine against
# mkfs.fat -F 32 with the same cluster size; prints both times and the ratio.
# Usage: bench/disk_fat32.sh [build folder] [size in GiB] [cluster bytes]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
gib="${2:-64}"
cluster="${3:-32768}"
exe="$build/bench/disk_fat32_bench.exe"
[[ -f "$exe" ]] || { echo "build disk_fat32_bench first: cmake --build $build --target disk_fat32_bench" >&2; exit 1; }

data="$(mktemp -d "$build/fat32-bench.XXXXXX")"
trap 'rm -rf "$data"' EXIT
length=$((gib * 1024 * 1024 * 1024))
truncate -s $((length + 2 * 1048576)) "$data/disk.img"
truncate -s "$length" "$data/part.img"

winpath="Z:$(echo "$data/disk.img" | tr / '\\\\')"
ours=$("$build/wine-exec.sh" "$exe" "$winpath" "$length" "$cluster" | tr -d '\r' | awk '/^FormatLargeFat32/ {print $2}')
[[ -n "$ours" ]] || { echo "the engine's formatter failed" >&2; exit 1; }

start=$(date +%s.%N)
mkfs.fat -F 32 -S 512 -s $((cluster / 512)) -n BENCH "$data/part.img" >/dev/null
end=$(date +%s.%N)
theirs=$(python3 -c "print(f'{$end-$start:.3f}')")

# The engine's volume must be a clean FAT32 too.
dd if="$data/disk.img" of="$data/ours.img" bs=1M skip=1 count=$((length / 1048576)) conv=sparse status=none
fsck.fat -n "$data/ours.img" >/dev/null || echo "warning: fsck.fat reports faults on the engine's volume" >&2

echo "FormatLargeFat32 ${ours} s"
echo "mkfs.fat -F 32   ${theirs} s"
python3 -c "print(f'ratio (ours / mkfs.fat): {$ours / max($theirs, 1e-6):.2f}')"
