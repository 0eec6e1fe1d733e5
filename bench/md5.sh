#!/usr/bin/env bash
# MD5 of a 2 GiB file: our file digest under Wine against Debian's md5sum, in one run.
# Usage: bench/md5.sh [build folder] [size in MiB]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
mib="${2:-2048}"
exe="$build/bench/md5_bench.exe"
[[ -x "$exe" || -f "$exe" ]] || { echo "build md5_bench first: cmake --build $build --target md5_bench" >&2; exit 1; }

data="$(mktemp -d "$build/md5-bench.XXXXXX")"
trap 'rm -rf "$data"' EXIT
file="$data/data.bin"
echo "making a ${mib} MiB file of random bytes..."
head -c "$((mib * 1024 * 1024))" /dev/urandom > "$file"
cat "$file" > /dev/null  # both readers start from the page cache

start=$(date +%s.%N)
ref=$(md5sum "$file" | cut -d' ' -f1)
end=$(date +%s.%N)
ref_rate=$(python3 -c "print(f'{$mib*1048576/($end-$start)/1e6:.1f}')")
echo "md5sum $((mib * 1048576)) $(python3 -c "print(f'{$end-$start:.3f}')") $ref_rate $ref"

winpath="Z:$(echo "$file" | tr / '\\\\')"
out=$("$build/wine-exec.sh" "$exe" "$winpath" | tr -d '\r')
echo "$out"
status=0
while read -r name _ _ rate digest; do
  [[ -n "$name" ]] || continue
  if [[ "$digest" != "$ref" ]]; then echo "$name: digest differs from md5sum" >&2; status=1; fi
  echo "$name / md5sum throughput ratio: $(python3 -c "print(f'{$rate/$ref_rate:.2f}')")"
done <<< "$out"
exit $status
