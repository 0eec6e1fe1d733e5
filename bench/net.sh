#!/usr/bin/env bash
# Download benchmark: starts the network test server, downloads a file of SIZE
# bytes (default 2 GiB) three times each with the minimal libcurl program built
# with the project (the anchor) and with Debian's curl, then runs net_bench
# under Wine, which prints its ratios to both (medians of three runs).
# usage: bench/net.sh [build folder] [size]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
size="${2:-2147483648}"
state="$(mktemp -d /tmp/velmora-net-bench.XXXXXX)"
trap 'bash "$root/testworld/apiserver/stop-server.sh" "$state"; rm -rf "$state"' EXIT
bash "$root/testworld/apiserver/start-server.sh" "$state"
read -r port _ _ < "$state/server.info"
mkdir -p "$state/work"
median() { sort -g | sed -n 2p; }

curl_bps=$(for i in 1 2 3; do
  curl -s -o "$state/work/curl.bin" -w '%{speed_download}\n' "http://127.0.0.1:$port/file/$size/curl.bin"
done | median)
curl_md5=$(md5sum "$state/work/curl.bin" | cut -d' ' -f1)
rm -f "$state/work/curl.bin"
echo "curl MD5 $curl_md5"

winwork="Z:${state//\//\\}\\work"
# Each run's line goes to our stderr as it is (not through tee /dev/stderr,
# which would reopen, and so empty, a log file that stderr is redirected to).
anchor_bps=$(for i in 1 2 3; do
  line="$("$build/wine-exec.sh" "$build/bench/net_anchor.exe" "http://127.0.0.1:$port/file/$size/anchor.bin" \
    "$winwork\\anchor.bin" | tr -d '\r')"
  echo "$line" >&2
  echo "${line%% *}"
done | median)
rm -f "$state/work/anchor.bin"
"$build/wine-exec.sh" "$build/bench/net_bench.exe" "$port" "Z:$state" "$size" "$curl_bps" "$winwork" "$anchor_bps"
