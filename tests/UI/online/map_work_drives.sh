#!/bin/bash
# Maps the drive letters D: and E: of the test prefix to two empty host
# folders (setup) or removes them again (cleanup): the online pages' work
# area is made on them, while the disk-image world reports their sizes.
set -euo pipefail
action=$1
prefix=${WINEPREFIX:-$2}
folders=$3
case "$action" in
  setup)
    rm -rf "$folders"
    mkdir -p "$folders/d" "$folders/e"
    ln -sfn "$folders/d" "$prefix/dosdevices/d:"
    ln -sfn "$folders/e" "$prefix/dosdevices/e:"
    ;;
  cleanup)
    rm -f "$prefix/dosdevices/d:" "$prefix/dosdevices/e:"
    rm -rf "$folders"
    ;;
esac
