#!/usr/bin/env bash
# Sets everything up and runs the demo build of the program under Wine, in its
# own prefix with the normal driver: the API stand-in, the host bridge, the
# disk images (a USB disk plugged once the main window shows, C: and D: on
# fixed disks) and the program folder (platform/demoworld/session.sh).
# With $DISPLAY the program shows there until it is closed. Without one it
# runs on a private Xvfb and the display is saved as a PNG into
# build/demo-shots/ whenever it changes, until it stays still.
# Needs root (loop devices and FUSE for the images). Nothing leaves loopback;
# the trap unmounts and detaches everything, also on failure or Ctrl-C.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELMORA_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
cmake --build "$build" --target QMVelmoraReNewDemo demo_stage >/dev/null

source "$root/platform/demoworld/session.sh"
xvfb=""
finish() {
  demo_session_stop
  [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null
  return 0
}
trap finish EXIT
trap 'exit 130' INT TERM

headless=""
if [[ -z "${DISPLAY:-}" ]]; then
  headless=1
  for n in $(seq 77 120); do [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] || break; done
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=":$n"
  for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.1; done
fi
prefix="$build/wineprefix-run"
"$root/scripts/wine-prefix.sh" "$prefix" normal
program="$build/demo"
demo_session_start "$build" "$build/demo-run" "$prefix" "$program" Velmora

export WINEPREFIX="$prefix" WINEDEBUG=-all LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 VELMORA_DEMO_WORLD="$DEMO_WORLD_FILE"
status=0
if [[ -z "$headless" ]]; then
  wine "$program/QMVelmoraReNew.exe" "$@" || status=$?
  echo "QMVelmoraReNew exited with $status; logs: $program/logs/"
  exit $status
fi

shots="$build/demo-shots"
rm -rf "$shots" && mkdir -p "$shots"
{
  wine "$program/QMVelmoraReNew.exe" "$@" &
  program_pid=$!
  last="" still=0 n=0
  # Saves the screen each time it changes; stops once it has not changed for
  # 20 s, when the program has ended, or after 5 minutes.
  for _ in $(seq 150); do
    sleep 2
    xwd -root -silent > "$shots/.screen.xwd" || break
    sum="$(md5sum < "$shots/.screen.xwd")"
    if [[ "$sum" != "$last" ]]; then
      n=$((n + 1)) still=0 last="$sum"
      python3 -B "$root/platform/demoworld/xwd2png.py" "$shots/.screen.xwd" "$(printf '%s/screen-%02d.png' "$shots" $n)"
    else
      still=$((still + 1))
      ((still < 10)) || break
    fi
    kill -0 "$program_pid" 2>/dev/null || break
  done
  rm -f "$shots/.screen.xwd"
}
echo "pictures: $shots ($(ls "$shots" | wc -l)); program logs: $program/logs/"
exit $status
