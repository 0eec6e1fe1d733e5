#!/usr/bin/env bash
# A build that follows a finished build (or what came after it: the test
# command) and changed nothing does nothing: no copy step, link or configure
# check runs again. Asks ninja what it would do (a dry run, which changes
# nothing) and names each step it would run and why.
#   noop_build_check.sh <ninja> <build folder> [what came before]
set -euo pipefail
ninja="$1"
build="$2"
before="${3:-a finished build}"
out="$("$ninja" -C "$build" -n -d explain 2>&1)" || { echo "$out" >&2; exit 1; }
if grep -q '^ninja: no work to do\.' <<<"$out"; then
  echo "the build after $before has no work to do"
  exit 0
fi
echo "the build after $before, which changed nothing, would still run these steps:" >&2
grep -E '^\[[0-9]+/[0-9]+\]' <<<"$out" >&2 || true
echo "because:" >&2
grep '^ninja explain:' <<<"$out" | grep -v 'is dirty$' >&2 || true
exit 1
