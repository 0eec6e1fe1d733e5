#!/usr/bin/env bash
# Runs one test command with drive letters of a Wine prefix mapped to empty
# host folders, and removes them again when the command has ended, so that
# the letters exist exactly while that test runs. Every CTest test that maps,
# unmaps or needs drive letters of the shared test prefix holds the resource
# lock prefix_drives (tests/CMakeLists.txt): with the mapping inside the test,
# no other test sees it, whatever the schedule. Letters that a killed run left
# are removed first.
#   with_drives.sh [--new-session] <prefix> <host folder> <letter>... -- <command> [argument...]
#   with_drives.sh --remove <prefix> <host folder> <letter>...
# A running Wine session lists the drives it found at its start
# (GetLogicalDrives): --new-session ends the prefix's session first, so that
# the program's session lists the new letters. Only for a test that runs
# alone (RUN_SERIAL): it ends every program of the session.
# VELMORA_WINEPREFIX, when set, is the prefix (as for build/wine-exec.sh).
set -euo pipefail
remove_only=no new_session=no
case "${1:-}" in
  --remove) remove_only=yes; shift ;;
  --new-session) new_session=yes; shift ;;
esac
prefix="${VELMORA_WINEPREFIX:-$1}" folders=$2
shift 2
letters=()
while (($#)) && [[ "$1" != -- ]]; do
  [[ "$1" =~ ^[a-yA-Y]$ && "${1,,}" != c ]] || { echo "with_drives.sh: not a drive letter to map: $1" >&2; exit 2; }
  letters+=("${1,,}")
  shift
done
[[ -d "$prefix/dosdevices" ]] || { echo "with_drives.sh: no Wine prefix at $prefix" >&2; exit 2; }

# Removes only links into our own host folder: a letter that something else
# made is left alone.
unmap() {
  local l link
  for l in "${letters[@]}"; do
    link="$prefix/dosdevices/$l:"
    if [[ -L "$link" && "$(readlink "$link")" == "$folders/$l" ]]; then
      rm -f "$link"
    fi
  done
  rm -rf "$folders"
}

unmap
[[ "$remove_only" == yes ]] && exit 0
[[ "${1:-}" == -- ]] && shift
(($#)) || { echo "with_drives.sh: no command" >&2; exit 2; }

for l in "${letters[@]}"; do
  if [[ -e "$prefix/dosdevices/$l:" || -L "$prefix/dosdevices/$l:" ]]; then
    echo "set-up error: drive $l: exists in the prefix already ($(readlink "$prefix/dosdevices/$l:"))" >&2
    exit 2
  fi
done
trap unmap EXIT
trap 'exit 143' INT TERM
[[ "$new_session" == yes ]] && { WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true; }
for l in "${letters[@]}"; do
  mkdir -p "$folders/$l"
  ln -s "$folders/$l" "$prefix/dosdevices/$l:"
done
status=0
"$@" || status=$?
exit $status
