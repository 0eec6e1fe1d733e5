#!/usr/bin/env bash
# CTest wrapper of one end-to-end run: prepares a session (API stand-in, host
# bridge, disk images with D: mounted, program folder and a prefix of its own
# under the null driver), runs the end-to-end program's tests of that run from
# the program folder, then checks the results from Linux. The trap ends the
# session's Wine processes and unmounts and detaches everything, also on
# failure or time-out (CTest ends the wrapper with SIGTERM).
#   run-e2e.sh <build folder> <run> [folder name under build/e2e, the run by default]
# Runs: machine (the demo machine itself, as every flow finds it); online,
# online3 (the online flow in mode 3) and
# usb (the program driven through each flow, one process each; the USB flow
# cancels a first making run during its slowed image download, lets a second
# fail on a wrong image, then makes the disk in a third run).
# VELMORA_E2E_SHOTS (a Linux folder) keeps a PNG of every page the flows show;
# the wrapper then checks that every picture of the run is there.
# VELMORA_E2E_GRAPHICS: null (the default) runs under the null graphics driver
# in the end-to-end prefix (build/wineprefix-e2e); normal runs on $DISPLAY (the
# run script's Xvfb) in build/wineprefix-run; xvfb runs under the normal
# driver on a private Xvfb of its own, in a prefix made anew for the run
# (build/wineprefix-<folder name>), as a first run of the run script.
# build/e2e/<folder name>/outcome.txt says how the run ended: "passed", or
# "failed: <step>" (the driver's failed step, or the wrapper's own), and
# "pictures: <saved> of <expected>[ missing: <names>]" with VELMORA_E2E_SHOTS.
# A failure of the driver also leaves pictures of the screen, of the dialog
# it stood on and of the main window in "failure" inside VELMORA_E2E_SHOTS,
# or inside the state folder (build/e2e/<folder name>/state/failure).
# The online run's mode is VELMORA_E2E_ONLINE_MODE (1 when unset); the mode-3
# run also has the API stand-in refuse the download SDK's token, so that the
# image comes over HTTP. The mode-1 run first goes through two passes that
# fail (the third change of the boot store, then a dism mount) and back to
# the choose page; the checks that follow hold what the last pass left.
# Missing loop devices or FUSE fail the run with the reason: never a skip.
set -Eeuo pipefail
build="$(cd "$1" && pwd)" run=$2 name=${3:-$2}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
outcome="$build/e2e/$name/outcome.txt"
mkdir -p "$build/e2e/$name"
rm -f "$outcome"
# Says why the run failed, on stderr and in the outcome file.
failed() {
  echo "e2e $run: $*" >&2
  echo "failed: $*" >> "$outcome"
}
# A failed step of the set-up or the checks names itself.
trap 'failed "line $LINENO: \"$BASH_COMMAND\" failed (exit $?)"' ERR
source "$root/testworld/demoworld/session.sh"
source "$here/xvfb.sh"
stop_all() {
  demo_session_stop
  xvfb_stop
}
trap stop_all EXIT
trap 'failed "stopped"; exit 143' INT TERM

# The pictures each run saves with VELMORA_E2E_SHOTS, in order (each at
# 100 % and 150 %).
online_pictures="welcome online-0-choose-image online-image-chooser online-hardware-info login-dialog login-page
  online-1-environment-test-at-work online-1-environment-test-passed online-confirmation online-2-download-at-work"
online_end="online-2-download-done online-3-start-reinstall"
case "$run" in
  machine) filter='DemoMachine*' pictures="" ;;
  online)
    filter='OnlineFlow*' fault_passes=yes
    pictures="$online_pictures online-fault-bcdedit-error online-fault-dism-error $online_end" ;;
  online3)
    filter='OnlineFlow*' run=online VELMORA_E2E_ONLINE_MODE=3 refuse_token=yes
    pictures="$online_pictures $online_end" ;;
  usb)
    filter='UsbFlow*'
    pictures="welcome usb-0-choose-disk usb-boot-key-table usb-boot-menu usb-make-confirmation usb-disk-prepared
      usb-1-download-at-work usb-close-question usb-cancel usb-restored usb-3-error-download-failed
      usb-1-download-done usb-2-making-at-work usb-3-finished toolbox toolbox-end" ;;
  *) echo "unknown run $run" >&2; exit 2 ;;
esac

graphics="${VELMORA_E2E_GRAPHICS:-null}"
case "$graphics" in
  null) prefix="$build/wineprefix-e2e" ;;
  normal) prefix="$build/wineprefix-run" ;;
  xvfb)
    xvfb_start
    graphics=normal prefix="$build/wineprefix-$name"
    # Made anew: nothing of an earlier run's prefix (its registry, the
    # windows' places Wine kept, C:'s files) carries over.
    WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
    rm -rf "$prefix" ;;
  *) echo "unknown graphics $graphics" >&2; exit 2 ;;
esac
bash "$root/scripts/wine-prefix.sh" "$prefix" "$graphics"
program="$build/e2e/$name/program"
rm -rf "$program"
mkdir -p "$program"
cp -f "$build/tests/bin/e2e_tests.exe" "$program/QMVelmoraReNew.exe"
# The account module's settings: the online flow's mode.
export DEMO_ACCOUNT_SETTINGS="online_mode=${VELMORA_E2E_ONLINE_MODE:-1}"
demo_session_start "$build" "$build/e2e/$name/state" "$prefix" "$program"
read -r api_port _ < "$DEMO_API/server.info"
image_via=xl
if [[ "${refuse_token:-}" == yes ]]; then
  python3 -c 'import sys, urllib.request; urllib.request.urlopen(sys.argv[1], timeout=30).read()' \
    "http://127.0.0.1:$api_port/_variant?route=getDownloadToken&name=refused"
  image_via=http
fi
# Every image trickles (plain and through each of the download SDK's routes)
# until the driver asks the stand-in for the addresses of a file written here:
# the online flow's download page and the USB flow's first making run are seen
# at work. image-clear.txt clears the faults; image-wrong.txt (the USB flow's
# second run) has every image byte sent changed, so that its download fails.
image_faults() {
  python3 -B - "$api_port" "$root/testworld/apiserver" "$@" <<'PY'
import json, os, sys, urllib.parse
port, apiserver, queries = sys.argv[1], sys.argv[2], sys.argv[3:]
sys.path.insert(0, apiserver)
from apiserver.routes.catalog import ROUTE_NAMES, image_file
with open(os.path.join(apiserver, "recipe.json"), encoding="utf-8") as f:
    recipe = json.load(f)
base = "http://127.0.0.1:%s/_fault?path=" % port
for query in queries:
    for img in recipe["images"]:
        name = "/files/" + urllib.parse.quote(image_file(img))
        for path in [name] + ["/" + route + name for route in ROUTE_NAMES]:
            print(base + urllib.parse.quote(path) + "&" + query)
PY
}
if [[ "$run" == usb || "$run" == online ]]; then
  image_faults trickle=300 > "$DEMO_STATE/image-slow.txt"
  image_faults clear=1 > "$DEMO_STATE/image-clear.txt"
  image_faults clear=1 wrong=1 > "$DEMO_STATE/image-wrong.txt"
  python3 -c 'import sys, urllib.request
for line in open(sys.argv[1]):
    urllib.request.urlopen(line.strip(), timeout=30).read()' "$DEMO_STATE/image-slow.txt"
  export VELMORA_E2E_IMAGE_CLEAR="Z:${DEMO_STATE//\//\\}\\image-clear.txt"
  export VELMORA_E2E_IMAGE_WRONG="Z:${DEMO_STATE//\//\\}\\image-wrong.txt"
fi
if [[ "$run" == online ]]; then
  # C:'s files are the prefix's: what an earlier run left there goes.
  rm -rf "$prefix/drive_c/\$\$QMVelmoraReNewPE\$\$"
  # The online flow's environment test refuses a PC with a USB disk in it.
  sed -i 's/^disks=system,data,usb/disks=system,data/' "$DEMO_STATE/world/demo-world.ini"
fi
[[ "${fault_passes:-}" == yes && "${VELMORA_E2E_ONLINE_MODE:-1}" != 3 ]] && export VELMORA_E2E_FAULT_PASSES=1
results="$DEMO_STATE/results.txt"
rm -f "$results"
export VELMORA_E2E_RESULTS="Z:${results//\//\\}"
shots=""
if [[ -n "${VELMORA_E2E_SHOTS:-}" ]]; then
  mkdir -p "$VELMORA_E2E_SHOTS"
  shots="$(cd "$VELMORA_E2E_SHOTS" && pwd)"
  # Only this run's pictures are counted.
  rm -rf "$shots"/[0-9][0-9]-*.png "$shots/failure"
  export VELMORA_E2E_SHOTS="Z:${shots//\//\\}"
fi
# Counts the run's pictures into the outcome file; false when one is missing.
count_pictures() {
  [[ -n "$shots" ]] || return 0
  local expected=0 saved=0 missing="" picture
  for picture in $pictures; do
    for scale in 100 150; do
      expected=$((expected + 1))
      if compgen -G "$shots/[0-9][0-9]-$picture-$scale.png" >/dev/null; then
        saved=$((saved + 1))
      else
        [[ " $missing " == *" $picture "* ]] || missing+=" $picture"
      fi
    done
  done
  echo "pictures: $saved of $expected${missing:+ missing:$missing}" >> "$outcome"
  [[ -z "$missing" ]]
}

export WINEPREFIX="$prefix" WINEDEBUG=-all LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 VELMORA_DEMO_WORLD="$DEMO_WORLD_FILE"
export VELMORA_TEST_DATA="Z:${root//\//\\}\\tests\\data"
# Our bcdedit lists a store: the seed as the PC had it, and after the run.
bcd_enum() {
  VELMORA_BCD_STORE="$1" VELMORA_TOOLS_RECORD="Z:${DEMO_STATE//\//\\}\\bcd-enum.log" \
    wine "$prefix/drive_c/windows/system32/bcdedit.exe" /enum all | tr -d '\r'
}
tvmid=
if [[ "$run" == online ]]; then
  # The machine id the online run stamps into the work folder's config.ini.
  tvmid="$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n' | tr a-f A-F)"
  wine reg add 'HKCU\Software\TvMid' /ve /t REG_SZ /d "$tvmid" /f >/dev/null
fi
cp -f "$DEMO_STATE/bcd.store" "$DEMO_STATE/bcd-seed.store"
bcd_enum "Z:${DEMO_STATE//\//\\}\\bcd-seed.store" > "$DEMO_STATE/bcd-before.txt"
status=0
# In the background, so that a TERM from CTest's time-out reaches the trap at
# once instead of after the program.
# Through the test runner: the run passes only when the program ran to its end
# and every case it selected ran and passed.
(cd "$program" && exec python3 -B "$root/tests/support/run_gtest.py" wine "$program/QMVelmoraReNew.exe" \
  --gtest_color=no --gtest_filter="$filter") &
wait $! || status=$?
timeout 60 env WINEPREFIX="$prefix" wineserver -w || WINEPREFIX="$prefix" wineserver -k || true
[[ -f "$results" ]] && sed 's/^/  /' "$results"
count_pictures || ((status)) || status=1
if ((status != 0)); then
  # The driver's first failed step, or else what the count found.
  step="$(sed -n 's/^step failed: //p' "$results" 2>/dev/null | head -n 1)"
  [[ -n "$step" ]] || step="$(sed -n 's/^pictures: .* missing: /pictures missing: /p' "$outcome")"
  failed "the program's tests failed ($status)${step:+ at: $step}"
  exit "$status"
fi

# The checks from Linux of a run; a failure names the first fault they found.
check_from_linux() {
  local said="$DEMO_STATE/checks-said.txt" checked=0
  python3 -B "$here/checks.py" "$@" 2>"$said" || checked=$?
  cat "$said" >&2
  ((checked == 0)) && return 0
  failed "the checks from Linux failed ($(head -n 1 "$said"))"
  return 1
}

case "$run" in
  online)
    # Mode 3 leaves the store alone until the restart is pressed.
    made_early=yes
    [[ "${VELMORA_E2E_ONLINE_MODE:-1}" == 3 ]] && made_early=no
    grep -qx "online: boot entries before the restart: $made_early" "$results" \
      || { failed "in mode ${VELMORA_E2E_ONLINE_MODE:-1} the boot entries were not made as that mode makes them"; exit 1; }
    bcd_enum "$VELMORA_BCD_STORE" > "$DEMO_STATE/bcd-after.txt"
    # The download reports and resource requests the stand-in received.
    python3 -B "$here/checks.py" api-records "$api_port" "$DEMO_STATE/api-records.json"
    check_from_linux online "$DEMO_STATE" "$prefix/drive_c" "$DEMO_STATE/world/mnt-d" \
      "$build/apiserver-files" "$tvmid" --image-via "$image_via" --run-with wine \
      || {
           # What the download SDK's tasks ended with (a failed one says why).
           tail -n +4 "$prefix"/drive_c/ProgramData/QMVelmoraReNew/xldl_conf/tasks/*.task >&2 2>/dev/null
           exit 1; } ;;
  usb)
    check_from_linux usb "$DEMO_STATE/world/usb.img" "$root/testworld/demoworld/bootdata.py" \
      "$build/apiserver-files" --run-with wine || exit 1 ;;
  machine)
    # The program wrote through D: into the data image's NTFS partition, and
    # the USB image is still blank: nothing touched a disk it was not given.
    state="$DEMO_STATE/world"
    [[ "$(cat "$state/mnt-d/velmora-e2e/machine.txt")" == "written on D:" ]] \
      || { failed "the file written on D: is not in the data image"; exit 1; }
    if [[ -n "$(head -c 1048576 "$state/usb.img" | tr -d '\0' | head -c 1)" ]]; then
      failed "the USB image was written to"; exit 1
    fi ;;
esac

# The session's own cleanup must leave no mount or loop device behind.
state="$DEMO_STATE"
demo_session_stop
if mount | grep -qF "$state/" || losetup -a | grep -qF "$state/"; then
  failed "a mount or loop device outlived the session"; exit 1
fi
echo passed >> "$outcome"
echo "e2e $run: passed"
