# Sourced by scripts that run Wine programs with real drives: starts the host
# bridge for one prefix and stops it with its clean-up, which the caller puts
# in its EXIT trap (and INT/TERM), so that every loop device and mount goes,
# also on failure or time-out.
#   bridge_need_machine            fails with the reason without root, loop devices or FUSE
#   bridge_start <state> <prefix> <root>...
#                                  exports VELMORA_HOSTBRIDGE (the port fmifs.dll and
#                                  the image world read); the bridge's mounts.list,
#                                  mount folders and log (bridge.log) are in <state>
#   bridge_stop                    TERM to the bridge (it unmounts), then cleanup.sh <state>
# A CTest fixture clean-up runs bridge-cleanup.sh <state>, which does the same
# for a run that was killed outright (its bridge's id is in <state>/bridge.pid).
hostbridge_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BRIDGE_PID="" BRIDGE_STATE=""

bridge_need_machine() {
  local why=()
  [[ $EUID -eq 0 ]] || why+=("not root")
  [[ -e /dev/loop-control ]] || why+=("no loop devices (/dev/loop-control is missing)")
  [[ -c /dev/fuse ]] || why+=("no FUSE (/dev/fuse is missing)")
  local t
  for t in losetup ntfs-3g mkntfs mkfs.fat mkfs.ext4 mcopy mdeltree mattrib; do
    command -v "$t" >/dev/null || why+=("$t is missing (scripts/setup.sh installs it)")
  done
  if ((${#why[@]})); then
    printf 'set-up error: real drives need root, loop devices and FUSE: %s\n' "${why[*]}" >&2
    return 2
  fi
}

bridge_start() {
  local state=$1 prefix=$2
  shift 2
  local roots=() r
  for r in "$@"; do roots+=(--root "$r"); done
  mkdir -p "$state"
  BRIDGE_STATE="$(cd "$state" && pwd)"
  # Whatever an earlier, killed run left goes first.
  bash "$hostbridge_dir/../demoworld/cleanup.sh" "$BRIDGE_STATE"
  rm -f "$BRIDGE_STATE/bridge.port"
  python3 -B "$hostbridge_dir/hostbridge.py" --port-file "$BRIDGE_STATE/bridge.port" --state "$BRIDGE_STATE" \
    --prefix "$prefix" "${roots[@]}" > "$BRIDGE_STATE/bridge.log" 2>&1 &
  BRIDGE_PID=$!
  echo "$BRIDGE_PID" > "$BRIDGE_STATE/bridge.pid"
  local i
  for i in $(seq 100); do [[ -s "$BRIDGE_STATE/bridge.port" ]] && break; sleep 0.1; done
  [[ -s "$BRIDGE_STATE/bridge.port" ]] || { echo "set-up error: the host bridge did not start" >&2; return 2; }
  VELMORA_HOSTBRIDGE="$(cat "$BRIDGE_STATE/bridge.port")"
  export VELMORA_HOSTBRIDGE
}

bridge_stop() {
  if [[ -n "$BRIDGE_PID" ]]; then
    kill "$BRIDGE_PID" 2>/dev/null && { wait "$BRIDGE_PID" 2>/dev/null || true; }
    BRIDGE_PID=""
  fi
  [[ -n "$BRIDGE_STATE" ]] && bash "$hostbridge_dir/bridge-cleanup.sh" "$BRIDGE_STATE"
  return 0
}
