#!/usr/bin/env bash
# CTest wrapper of one end-to-end run: prepares a session (API stand-in, host
# bridge, disk images with D: mounted, program folder and a prefix of its own
# under the null driver), runs the end-to-end program's tests of that run from
# the program folder, then checks the results from Linux. The trap ends the
# session's Wine processes and unmounts and detaches everything, also on
# failure or time-out (CTest ends the wrapper with SIGTERM).
#   run-e2e.sh <build folder> <run>
# Runs: machine (the demo machine itself, as every flow finds it).
# Missing loop devices or FUSE fail the run with the reason: never a skip.
set -euo pipefail
build="$(cd "$1" && pwd)" run=$2
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$root/platform/demoworld/session.sh"
trap demo_session_stop EXIT
trap 'echo "e2e $run: stopped" >&2; exit 143' INT TERM

case "$run" in
  machine) filter='DemoMachine*' ;;
  *) echo "unknown run $run" >&2; exit 2 ;;
esac

prefix="$build/wineprefix-e2e"
bash "$root/scripts/wine-prefix.sh" "$prefix" null
program="$build/e2e/$run/program"
rm -rf "$program"
mkdir -p "$program"
cp -f "$build/tests/bin/e2e_tests.exe" "$program/QMVelmoraReNew.exe"
demo_session_start "$build" "$build/e2e/$run/state" "$prefix" "$program"

export WINEPREFIX="$prefix" WINEDEBUG=-all LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 VELMORA_DEMO_WORLD="$DEMO_WORLD_FILE"
export VELMORA_TEST_DATA="Z:${root//\//\\}\\tests\\data"
status=0
# In the background, so that a TERM from CTest's time-out reaches the trap at
# once instead of after the program.
(cd "$program" && exec wine "$program/QMVelmoraReNew.exe" --gtest_color=no --gtest_filter="$filter") &
wait $! || status=$?
WINEPREFIX="$prefix" wineserver -w
((status == 0)) || { echo "e2e $run: the program's tests failed ($status)" >&2; exit "$status"; }

case "$run" in
  machine)
    # The program wrote through D: into the data image's NTFS partition, and
    # the USB image is still blank: nothing touched a disk it was not given.
    state="$DEMO_STATE/world"
    [[ "$(cat "$state/mnt-d/velmora-e2e/machine.txt")" == "written on D:" ]] \
      || { echo "e2e machine: the file written on D: is not in the data image" >&2; exit 1; }
    if [[ -n "$(head -c 1048576 "$state/usb.img" | tr -d '\0' | head -c 1)" ]]; then
      echo "e2e machine: the USB image was written to" >&2; exit 1
    fi ;;
esac

# The session's own cleanup must leave no mount or loop device behind.
state="$DEMO_STATE"
demo_session_stop
if mount | grep -qF "$state/" || losetup -a | grep -qF "$state/"; then
  echo "e2e $run: a mount or loop device outlived the session" >&2; exit 1
fi
echo "e2e $run: passed"
