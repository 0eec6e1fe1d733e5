# Sourced by scripts/run.sh and the end-to-end wrapper: one demo session of
# the program — the API stand-in, the host bridge, the disk images with D:
# mounted, and the program folder and prefix filled — and its one cleanup,
# which the caller puts in its EXIT/INT/TERM trap so that every FUSE mount
# and loop device goes, also on failure or time-out.
#   demo_session_start <build folder> <state folder> <prefix> <program folder> [plug window title]
#   demo_session_stop
# After start: DEMO_API (stand-in state folder), DEMO_WORLD_FILE (Windows
# path) and, exported: VELMORA_HOSTBRIDGE (the bridge's port, which fmifs.dll
# reads), VELMORA_TOOLS_RECORD and VELMORA_BCD_STORE (tools.log and bcd.store
# in the state folder).
demoworld_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
demo_repo="$(cd "$demoworld_dir/../.." && pwd)"
source "$demo_repo/testworld/hostbridge/bridge-session.sh"
DEMO_STATE="" DEMO_PREFIX="" DEMO_API=""

demo_session_stop() {
  if [[ -n "$DEMO_PREFIX" && -d "$DEMO_PREFIX" ]]; then
    WINEPREFIX="$DEMO_PREFIX" wineserver -k 2>/dev/null || true
  fi
  bridge_stop
  [[ -n "$DEMO_API" ]] && bash "$demo_repo/testworld/apiserver/stop-server.sh" "$DEMO_API" 2>/dev/null
  [[ -n "$DEMO_STATE" ]] && bash "$demoworld_dir/cleanup.sh" "$DEMO_STATE/world"
  DEMO_API=""
  return 0
}

demo_session_start() {
  local build=$1 state=$2 prefix=$3 program=$4 title=${5:-}
  mkdir -p "$state"
  DEMO_STATE="$(cd "$state" && pwd)" DEMO_PREFIX="$(cd "$prefix" && pwd)"
  DEMO_API="$DEMO_STATE/api"
  bash "$demo_repo/testworld/apiserver/start-server.sh" "$DEMO_API" "$build/apiserver-files" "$build/demo-tools" >/dev/null
  bridge_need_machine || return 2
  # The bridge formats partitions of the images and gives the USB disk's
  # partitions drive letters of the prefix; its mounts are listed in
  # bridge/mounts.list for the clean-up.
  bridge_start "$DEMO_STATE/bridge" "$DEMO_PREFIX" "$DEMO_STATE" || return 2
  # The tool stand-ins record every run (shutdown's "/r /f /t 0" among them)
  # and keep the BCD store in the state folder, not in the prefix.
  VELMORA_TOOLS_RECORD="Z:${DEMO_STATE//\//\\}\\tools.log"
  VELMORA_BCD_STORE="Z:${DEMO_STATE//\//\\}\\bcd.store"
  rm -f "$DEMO_STATE/tools.log"
  # A PC's store: the boot manager and the running Windows 10.
  cp -f "$demoworld_dir/bcd-seed.store" "$DEMO_STATE/bcd.store"
  export VELMORA_TOOLS_RECORD VELMORA_BCD_STORE
  bash "$demoworld_dir/make-world.sh" "$DEMO_STATE/world" "$DEMO_PREFIX" "$title"
  bash "$demoworld_dir/program-folder.sh" "$build/demo-stage" "$program" "$DEMO_PREFIX" "$DEMO_API"
  cp -f "$DEMO_STATE/world/demo-world.ini" "$program/demo-world.ini"
  DEMO_WORLD_FILE="Z:${DEMO_STATE//\//\\}\\world\\demo-world.ini"
  local ports
  read -r ports _ < "$DEMO_API/server.info"
  echo "demo session: API stand-in on 127.0.0.1:$ports (log $DEMO_API/server.log), host bridge on 127.0.0.1:$VELMORA_HOSTBRIDGE"
}
