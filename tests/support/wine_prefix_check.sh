#!/usr/bin/env bash
# scripts/wine-prefix.sh with stand-in wine commands: a set-up step that fails
# ends the script with the step's name and what it printed, and leaves no
# stamp, so that the next run creates the prefix again; when every step works
# the prefix is stamped and a second run starts nothing.
#   wine_prefix_check.sh <repository root>
set -euo pipefail
root="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
# Every call is recorded; "wine winecfg" fails when FAIL_WINECFG is set.
for tool in wine wineboot wineserver; do
  cat > "$work/bin/$tool" <<STUB
#!/usr/bin/env bash
echo "$tool \$*" >> "$work/calls.txt"
if [[ "$tool \$1" == "wine winecfg" && -n "\${FAIL_WINECFG:-}" ]]; then
  echo "winecfg: the start-up of the process failed" >&2
  exit 5
fi
exit 0
STUB
  chmod +x "$work/bin/$tool"
done
fail() { echo "wine_prefix_check: $*" >&2; exit 1; }
run() { PATH="$work/bin:$PATH" bash "$root/scripts/wine-prefix.sh" "$work/prefix" null 2> "$work/err.txt"; }

status=0
FAIL_WINECFG=1 run || status=$?
((status != 0)) || fail "a failed winecfg was taken for a created prefix"
grep -q "'wine winecfg -v win10' failed (exit 5)" "$work/err.txt" || { cat "$work/err.txt" >&2; fail "the failed step is not named"; }
grep -q "the start-up of the process failed" "$work/err.txt" || fail "what the step printed is not shown"
! ls "$work/prefix"/.velmora-null-* >/dev/null 2>&1 || fail "a failed set-up stamped the prefix"
! grep -q "reg add" "$work/calls.txt" || fail "steps ran after the failed one"

: > "$work/calls.txt"
run || { cat "$work/err.txt" >&2; fail "the set-up failed with every step working"; }
ls "$work/prefix"/.velmora-null-* >/dev/null 2>&1 || fail "the created prefix has no stamp"
grep -q "^wine winecfg -v win10" "$work/calls.txt" || fail "the second run did not set the prefix up again"
: > "$work/calls.txt"
run || fail "the run on a stamped prefix failed"
[[ ! -s "$work/calls.txt" ]] || fail "the run on a stamped prefix started wine again: $(head -1 "$work/calls.txt")"
echo "wine_prefix_check: passed"
