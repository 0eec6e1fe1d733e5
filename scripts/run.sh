#!/usr/bin/env bash
# Sets everything up and runs the demo build of the program under Wine, in its
# own prefix with the normal driver: the API stand-in, the host bridge, the
# disk images (a USB disk plugged once the main window shows, C: and D: on
# fixed disks) and the program folder (testworld/demoworld/session.sh).
# With $DISPLAY the program shows there until it is closed. Without one the
# end-to-end driver runs both flows on a private Xvfb and saves a PNG of
# every page into build/demo-shots/ (online/ and usb/); the last line says
# whether both flows passed, or which failed, at which step, and where its
# pictures and logs are (the exit status is then the flow's).
# Needs root (loop devices and FUSE for the images). Nothing leaves loopback;
# the trap unmounts and detaches everything, also on failure or Ctrl-C.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELMORA_BUILD_DIR:-$root/build}"
# Without a display the pages are worked by the end-to-end program, a test
# program: a build without the tests has none, so say so before building.
if [[ -z "${DISPLAY:-}" ]]; then
  case "${VELMORA_BUILD_TESTS:-ON}" in
    [Oo][Ff][Ff] | [Nn][Oo] | [Nn] | [Ff][Aa][Ll][Ss][Ee] | 0 | "")
      echo "run.sh: without a display the flows are driven by the end-to-end program (e2e_tests), which a" \
        "build with VELMORA_BUILD_TESTS=${VELMORA_BUILD_TESTS-} does not make: run with VELMORA_BUILD_TESTS=ON" \
        "or on a display (DISPLAY)" >&2
      exit 2
      ;;
  esac
fi
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
cmake --build "$build" --target QMVelmoraReNewDemo demo_stage >/dev/null

if [[ -z "${DISPLAY:-}" ]]; then
  # No display: a private Xvfb, and the end-to-end driver takes the program through both flows, saving each
  # page at 100 % and 150 %. Each flow is a session of its own with its own
  # trap (tests/e2e/run-e2e.sh), which leaves how it ended in its outcome file.
  cmake --build "$build" --target e2e_tests >/dev/null
  source "$root/tests/e2e/xvfb.sh"
  trap xvfb_stop EXIT
  trap 'exit 130' INT TERM
  xvfb_start
  shots="$build/demo-shots"
  rm -rf "$shots" && mkdir -p "$shots"
  status=0 counts="" failures=""
  for run in online usb; do
    flow=0
    VELMORA_E2E_SHOTS="$shots/$run" VELMORA_E2E_GRAPHICS=normal \
      bash "$root/tests/e2e/run-e2e.sh" "$build" "$run" "demo-$run" || flow=$?
    outcome="$build/e2e/demo-$run/outcome.txt"
    counts+="${counts:+, }$run $(sed -n 's/^pictures: //p' "$outcome" 2>/dev/null | grep . || echo "not counted")"
    if ((flow != 0)); then
      status=$flow
      step="$(sed -n 's/^failed: //p' "$outcome" 2>/dev/null | head -n 1)"
      failures+="${failures:+; }the $run flow failed (exit $flow) at: ${step:-a step it did not name}; its pictures"
      failures+=" $shots/$run/ (the failure's in failure/), its logs $build/e2e/demo-$run/program/logs/"
      failures+=" and what the driver saw $build/e2e/demo-$run/state/results.txt"
    fi
  done
  echo "pictures in $shots/: $counts; program logs: $build/e2e/demo-*/program/logs/"
  if ((status != 0)); then
    echo "run.sh: FAILED: $failures"
  else
    echo "run.sh: both flows passed"
  fi
  exit $status
fi

# A display: the demo build shows there until it is closed.
source "$root/testworld/demoworld/session.sh"
trap demo_session_stop EXIT
trap 'exit 130' INT TERM
prefix="$build/wineprefix-run"
"$root/scripts/wine-prefix.sh" "$prefix" normal
program="$build/demo"
demo_session_start "$build" "$build/demo-run" "$prefix" "$program" Velmora

export WINEPREFIX="$prefix" WINEDEBUG=-all LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 VELMORA_DEMO_WORLD="$DEMO_WORLD_FILE"
status=0
wine "$program/QMVelmoraReNew.exe" "$@" || status=$?
echo "QMVelmoraReNew exited with $status; logs: $program/logs/"
exit $status
