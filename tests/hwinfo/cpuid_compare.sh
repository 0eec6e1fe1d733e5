#!/usr/bin/env bash
# The instruction sets the program reads under Wine must equal those the
# host computes from the same processor with the same table.
set -euo pipefail
wine_exec="$1" tests_exe="$2" work="$3"
mkdir -p "$work"
cc -O1 -o "$work/cpuid_host" "$(dirname "$0")/cpuid_host.c"
"$work/cpuid_host" > "$work/host.txt"
rm -f "$work/wine.txt"
VELMORA_CPUFLAGS_OUT="Z:$(echo "$work/wine.txt" | tr / '\\')" \
  "$wine_exec" "$tests_exe" --gtest_filter=CpuidFeatures.DumpForHostComparison > "$work/run.log" 2>&1 || {
  cat "$work/run.log"; exit 1; }
tr -d '\r' < "$work/wine.txt" > "$work/wine-lf.txt"
[ "$(wc -l < "$work/host.txt")" -eq 51 ] || { echo "host table has $(wc -l < "$work/host.txt") lines"; exit 1; }
diff -u "$work/host.txt" "$work/wine-lf.txt"
echo "51 instruction sets agree"
