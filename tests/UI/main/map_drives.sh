#!/bin/bash
# Maps the drive letters R: and S: of the test prefix to two empty host
# folders (setup) or removes them again (cleanup), so the cache cleaning runs
# on fixed drives of its own. Wine's Z: is the host's root and stays untouched.
set -euo pipefail
action=$1
prefix=${WINEPREFIX:-$2}
folders=$3
case "$action" in
  setup)
    rm -rf "$folders"
    mkdir -p "$folders/r" "$folders/s"
    ln -sfn "$folders/r" "$prefix/dosdevices/r:"
    ln -sfn "$folders/s" "$prefix/dosdevices/s:"
    ;;
  cleanup)
    rm -f "$prefix/dosdevices/r:" "$prefix/dosdevices/s:"
    rm -rf "$folders"
    ;;
esac
