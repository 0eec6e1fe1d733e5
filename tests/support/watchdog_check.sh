#!/usr/bin/env bash
# watchdog_check.sh EMULATOR PROGRAM
# Runs the watchdog probe with a case limit of a few seconds and checks that
# the watchdog ended it (status 3) after printing every thread's stack, and
# that the frames of the program name the function the probe hangs in, on two
# threads (the offsets read with addr2line against the program itself).
set -uo pipefail
emulator=$1 program=$2
# The watchdog's own status is what this checks, so the probe runs here
# rather than through the test runner, which would call it a failure.
out=$(VELMORA_GTEST_RUNNER=watchdog_check VELMORA_TEST_CASE_LIMIT=3 "$emulator" "$program" --gtest_color=no 2>&1)
status=$?
out=${out//$'\r'/}
fail() { printf '%s\n---\n%s\n' "$*" "$out"; exit 1; }
((status == 3)) || fail "the probe ended with $status, not the watchdog's 3"
grep -q '^\[ WATCHDOG \] WatchdogProbe.HangsInAKnownFunction ran past 3 s' <<<"$out" ||
  fail "no watchdog line for the hung case"
name=$(basename "$program")
base=$(sed -n "s/^\[ WATCHDOG \] module \(0x[0-9a-f]*\) .*\\\\$name\$/\1/p" <<<"$out" | head -1)
[[ -n "$base" ]] || fail "no module line names $name"
mapfile -t offsets < <(grep '^\[ WATCHDOG \] thread [0-9]*:' <<<"$out" | grep -o " $base+0x[0-9a-f]*" | sed "s/.*+//")
((${#offsets[@]} > 0)) || fail "no frame in $name"
addresses=()
for off in "${offsets[@]}"; do addresses+=("$(printf '0x%x' $((0x140000000 + off)))"); done
functions=$(x86_64-w64-mingw32-addr2line -f -C -e "$program" "${addresses[@]}" | sed -n '1~2p')
hung=$(grep -c 'HangHere' <<<"$functions")
((hung >= 2)) || fail "HangHere on $hung thread(s), not on both: $functions"
echo "watchdog: ended with 3, HangHere seen on $hung threads"
