#!/usr/bin/env bash
# dism's mount, change and commit of WIM images made here: a one-image WIM and
# a two-image WIM with a boot index. The Wine test mounts each (index 1 and 2),
# adds a file and unmounts with /commit; wimlib-imagex must then list the new
# file in that image, and the image count and boot index must be unchanged.
#   wim_commit.sh <run-gtest.sh> <bll_tests.exe> <work folder>
set -euo pipefail
wine_exec=$1 test_exe=$2 work=$3
rm -rf "$work"
mkdir -p "$work/src1/Windows/System32" "$work/src2/Program Files"
echo one >"$work/src1/Windows/System32/config.txt"
echo two >"$work/src2/Program Files/readme.txt"
wimlib-imagex capture "$work/src1" "$work/single.wim" "one" >/dev/null
wimlib-imagex capture "$work/src1" "$work/double.wim" "one" >/dev/null
wimlib-imagex append "$work/src2" "$work/double.wim" "two" --boot >/dev/null

VELMORA_BLL_WIM_DIR="$work" "$wine_exec" "$test_exe" --gtest_filter='DismWim.*' --gtest_color=no

fail=0
check() { # wim index file
  if ! wimlib-imagex dir "$1" "$2" | grep -qx "$3"; then
    echo "FAIL: $3 not in image $2 of $1" >&2
    fail=1
  fi
}
check "$work/single.wim" 1 /velmora-added.txt
check "$work/single.wim" 1 /Windows/System32/config.txt
check "$work/double.wim" 2 "/velmora-added.txt"
check "$work/double.wim" 2 "/Program Files/readme.txt"
if wimlib-imagex dir "$work/double.wim" 1 | grep -qx /velmora-added.txt; then
  echo "FAIL: image 1 of double.wim changed" >&2
  fail=1
fi
info=$(wimlib-imagex info "$work/double.wim")
grep -q "Image Count: *2" <<<"$info" || { echo "FAIL: image count changed" >&2; fail=1; }
grep -q "Boot Index: *2" <<<"$info" || { echo "FAIL: boot index changed" >&2; fail=1; }
exit $fail
