#!/usr/bin/env bash
# Stops the test server started by start-server.sh.
dir="$1"
if [[ -f "$dir/server.pid" ]]; then
  kill "$(cat "$dir/server.pid")" 2>/dev/null || true
  rm -f "$dir/server.pid" "$dir/server.info"
fi
exit 0
