#!/usr/bin/env bash
# Runs one test command in a Wine session of its own, beside the other tests:
# a prefix that uses the test prefix's C: drive (its system folder with the
# tool stand-ins and fmifs.dll, the program and product folders) and starts
# from a copy of its registry, with the drives C:, X: (the WinPE system
# drive) and Z: only, but has its own wineserver, and with it its own desktop
# and foreground window, named objects, list of drives and drive letters. For
# test programs whose windows must keep the foreground (a menu ends when
# another program takes it) or that give a disk's partitions letters: they
# need not run alone. The prefix goes when the command has ended.
#   own_session.sh <test prefix> <session folder> -- <command> [argument...]
# VELMORA_WINEPREFIX, when set, is the test prefix (as for build/wine-exec.sh);
# the command sees the session's prefix there.
set -euo pipefail
shared="${VELMORA_WINEPREFIX:-$1}" own=$2
shift 2
[[ "${1:-}" == -- ]] && shift
(($#)) || { echo "own_session.sh: no command" >&2; exit 2; }
[[ -f "$shared/system.reg" && -d "$shared/drive_c" ]] || { echo "own_session.sh: no Wine prefix at $shared" >&2; exit 2; }
shared="$(cd "$shared" && pwd)"

end_session() {
  if [[ -d "$own" ]]; then
    WINEPREFIX="$own" wineserver -k 2>/dev/null || true
    rm -rf "$own"
  fi
}
end_session
trap end_session EXIT
trap 'exit 143' INT TERM
mkdir -p "$own/dosdevices"
own="$(cd "$own" && pwd)"
cp "$shared"/{system.reg,user.reg,userdef.reg,.update-timestamp} "$own/"
ln -s "$shared/drive_c" "$own/dosdevices/c:"
ln -s / "$own/dosdevices/z:"
if [[ -L "$shared/dosdevices/x:" ]]; then
  ln -s "$(readlink -f "$shared/dosdevices/x:")" "$own/dosdevices/x:"
fi
status=0
VELMORA_WINEPREFIX="$own" "$@" || status=$?
exit $status
