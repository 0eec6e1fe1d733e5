#!/usr/bin/env bash
# Sets everything up and runs the demo build of the program under Wine, in its
# own prefix with the normal driver: the API stand-in, the host bridge, the
# disk images (a USB disk plugged once the main window shows, C: and D: on
# fixed disks) and the program folder (testworld/demoworld/session.sh).
# With $DISPLAY the program shows there until it is closed. Without one the
# end-to-end driver runs both flows on a private Xvfb and saves a PNG of
# every page into build/demo-shots/ (online/ and usb/).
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
  # trap (tests/e2e/run-e2e.sh).
  cmake --build "$build" --target e2e_tests >/dev/null
  xvfb=""
  stop_display() {
    [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null
    return 0
  }
  trap stop_display EXIT
  trap 'exit 130' INT TERM
  for n in $(seq 77 120); do [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] || break; done
  Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=":$n"
  for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.1; done
  shots="$build/demo-shots"
  rm -rf "$shots" && mkdir -p "$shots"
  status=0
  for run in online usb; do
    VELMORA_E2E_SHOTS="$shots/$run" VELMORA_E2E_GRAPHICS=normal \
      bash "$root/tests/e2e/run-e2e.sh" "$build" "$run" "demo-$run" || status=$?
  done
  echo "pictures: $shots ($(find "$shots" -name '*.png' | wc -l)); program logs: $build/e2e/demo-*/program/logs/"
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
