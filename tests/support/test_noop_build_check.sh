#!/usr/bin/env bash
# noop_build_check.sh on a small ninja build: it passes once the build is
# done, and fails naming the step and the input when something the build
# reads changed after it (what a test that rewrites an input leaves behind).
#   test_noop_build_check.sh <ninja>
set -euo pipefail
ninja="$1"
check="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/noop_build_check.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf 'rule copy\n  command = cp $in $out\nbuild page.dll: copy page.def\n' >"$work/build.ninja"
echo "EXPORTS" >"$work/page.def"
"$ninja" -C "$work" >/dev/null
if ! bash "$check" "$ninja" "$work" "the build" >/dev/null 2>"$work/err"; then
  echo "a finished build was said to have work left:" >&2
  cat "$work/err" >&2
  exit 1
fi
touch -d "@$(($(date +%s) + 5))" "$work/page.def"
if bash "$check" "$ninja" "$work" "the tests" >/dev/null 2>"$work/err"; then
  echo "an input rewritten after the build went unnoticed" >&2
  exit 1
fi
for expected in "the build after the tests" "cp page.def page.dll" "page.def"; do
  grep -qF "$expected" "$work/err" || {
    echo "the check's report lacks '$expected':" >&2
    cat "$work/err" >&2
    exit 1
  }
done
echo "a finished build passes; an input rewritten after it is named"
