# Sourced by scripts/run.sh and the end-to-end wrapper: a private Xvfb for the
# program under Wine's normal graphics driver, as on a desktop without a
# compositing manager. xvfb_start starts one on a display number that no other
# X server holds (Xvfb itself picks it, so that runs side by side never share
# one) and exports DISPLAY; xvfb_stop ends it (put it in the caller's trap).
XVFB_PID=""

xvfb_start() {
  local number
  number="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$number" >/dev/null 2>&1 &
  XVFB_PID=$!
  # Xvfb writes the display's number once it takes connections.
  for _ in $(seq 300); do
    [[ -s "$number" ]] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  local n
  n="$(tr -dc 0-9 < "$number")"
  rm -f "$number"
  if [[ -z "$n" ]]; then
    echo "xvfb: Xvfb did not start within 30 s" >&2
    xvfb_stop
    return 1
  fi
  export DISPLAY=":$n"
}

xvfb_stop() {
  [[ -n "$XVFB_PID" ]] && kill "$XVFB_PID" 2>/dev/null
  XVFB_PID=""
  return 0
}
