#!/usr/bin/env bash
# Download benchmark: starts the network test server, downloads a file of
# SIZE bytes (default 2 GiB) with Debian's curl, then runs net_bench under Wine.
# usage: bench/net.sh [build folder] [size]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
size="${2:-2147483648}"
state="$(mktemp -d /tmp/velmora-net-bench.XXXXXX)"
trap 'bash "$root/platform/apiserver/stop-server.sh" "$state"; rm -rf "$state"' EXIT
bash "$root/platform/apiserver/start-server.sh" "$state"
read -r port _ _ < "$state/server.info"
mkdir -p "$state/work"
curl_bps=$(curl -s -o "$state/work/curl.bin" -w '%{speed_download}' "http://127.0.0.1:$port/file/$size/curl.bin")
curl_md5=$(md5sum "$state/work/curl.bin" | cut -d' ' -f1)
rm -f "$state/work/curl.bin"
echo "curl MD5 $curl_md5"
"$build/wine-exec.sh" "$build/bench/net_bench.exe" "$port" "Z:$state" "$size" "$curl_bps" "Z:${state//\//\\}\\work"
