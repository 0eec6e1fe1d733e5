#!/usr/bin/env bash
# The WinPE images the preparation customised in 7z mode and in dism mode,
# looked at on the host: wimlib-imagex must list the added files, and the
# identifier must decode to the online record with the marker's GUID.
#   wim_check.sh <run-gtest.sh> <ui_online_tests.exe> <work folder>
set -euo pipefail
wine_exec=$1 test_exe=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
VELMORA_ONLINE_WIM_DIR="$work" "$wine_exec" "$test_exe" --gtest_color=no \
  --gtest_filter='WinPePreparationTest.SevenZipMode*:WinPePreparationTest.DismMode*'

fail=0
for mode in SevenZipModeAddsTheFilesToTheImage DismModeWritesIntoTheMountedImageAndCommits; do
  wim="$work/$mode.wim"
  [[ -f "$wim" ]] || { echo "FAIL: $mode left no image" >&2; fail=1; continue; }
  listing=$(wimlib-imagex dir "$wim" 1)
  for path in "/Program Files/QMPE/identifier" "/Program Files/QMPE/QMDuvEzoduPE.exe" \
    "/Windows/Web/Wallpaper/Windows/img0.jpg" "/Windows/Web/Wallpaper/Windows/img1.jpg" \
    "/Windows/System32/pecmd.ini"; do
    grep -qxF "$path" <<<"$listing" || { echo "FAIL: $path not in $mode" >&2; fail=1; }
  done
  rm -rf "$work/x-$mode"
  wimlib-imagex extract "$wim" 1 "/Program Files/QMPE/identifier" --dest-dir="$work/x-$mode" >/dev/null
  python3 - "$work/x-$mode/identifier" "$(cat "$work/$mode.guid")" <<'PY' || fail=1
import base64, json, sys
record = json.loads(base64.b64decode(open(sys.argv[1], "rb").read()))
expected = {"WinPERunType": 1, "Guid": sys.argv[2], "ImagePath": "0123456789abcdef0123456789abcdef.esd",
            "ArchType": 2, "InstallSystemType": 2, "SystemFileType": 2}
for key, value in expected.items():
    if record.get(key) != value:
        print(f"FAIL: {key} is {record.get(key)!r}, not {value!r}", file=sys.stderr)
        sys.exit(1)
PY
done
exit $fail
