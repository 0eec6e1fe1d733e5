#!/usr/bin/env bash
# Stops the API stand-in that start-server.sh started in this state folder.
dir="$1"
if [[ -f "$dir/server.pid" ]]; then
  pid="$(cat "$dir/server.pid")"
  # Only our own server: the pid must still run server.py.
  if grep -q "server.py" "/proc/$pid/cmdline" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -f "$dir/server.pid" "$dir/server.info"
fi
exit 0
