#!/usr/bin/env bash
# After a run with the host bridge, also one that was killed outright: stops
# the bridge whose id bridge-session.sh recorded in <state>/bridge.pid (only
# when that process is still a host bridge for this state folder), then
# unmounts and detaches whatever its mounts.list holds. Never fails.
#   bridge-cleanup.sh <state folder>
state=$1
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [[ -s "$state/bridge.pid" ]]; then
  pid="$(cat "$state/bridge.pid")"
  if [[ "$pid" =~ ^[0-9]+$ ]] && tr '\0' ' ' 2>/dev/null < "/proc/$pid/cmdline" | grep -q "hostbridge.py.*--state $state"; then
    kill "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -f "$state/bridge.pid"
fi
bash "$here/../demoworld/cleanup.sh" "$state"
exit 0
