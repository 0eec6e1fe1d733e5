#!/usr/bin/env bash
# The whole test command: set-up (packages, dependencies), build, Wine prefix,
# and every test program under Wine through CTest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELMORA_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
"$root/scripts/check-format.sh"
"$root/scripts/build.sh"
# The test prefix and the end-to-end runs' prefix, made here, side by side,
# rather than by the first end-to-end run amid a full test schedule.
"$root/scripts/wine-prefix.sh" "$build/wineprefix-e2e" null &
e2e_prefix=$!
"$root/scripts/wine-prefix.sh" "$build/wineprefix" null
wait "$e2e_prefix"
export WINEPREFIX="$build/wineprefix"
# Every test program refuses a run that did not come through the test runner
# (tests/support/run_gtest.py), which alone tells a finished run from one
# that ended early with status 0.
export VELMORA_GTEST_STRICT=1
# Most test programs wait on Wine's process start-ups, pipes and the flows'
# pauses more than they compute: at least four run at once, also on two cores.
jobs=$(nproc)
((jobs >= 4)) || jobs=4
status=0
(cd "$build" && ctest --output-on-failure -j"$jobs" "$@") || status=$?
wineserver -k 2>/dev/null || true
# The tests leave what the build reads as they found it: the build after them
# (a configure, then the build, as scripts/build.sh runs them) has nothing to do.
cmake "$build" >/dev/null || status=1
ninja="$(sed -n 's/^CMAKE_MAKE_PROGRAM:[A-Z]*=//p' "$build/CMakeCache.txt")"
bash "$root/tests/support/noop_build_check.sh" "$ninja" "$build" "the test command" || status=1
exit $status
