#!/usr/bin/env bash
# CTest waits for a test's output pipes to close, not only for its process.
# Checks that a program run through wine-exec.sh as the first program of its
# wineserver leaves nothing holding its output once it has ended: neither the
# wineserver nor the prefix's system processes (services.exe and the rest)
# that the first program of a session would otherwise start with its pipes.
# A second program keeps the session alive meanwhile, as the other test
# programs of a parallel run do.
#   wine_session_check.sh <build folder>
set -euo pipefail
build="$(cd "$1" && pwd)"
# A prefix of its own, so that this check starts its own wineserver: the test
# prefix's registry and C: drive, without copying the drive.
prefix="$build/wineprefix-session-check"
export WINEPREFIX="$prefix" VELMORA_WINEPREFIX="$prefix"
wineserver -k 2>/dev/null || true
rm -rf "$prefix"
mkdir -p "$prefix/dosdevices"
cp "$build/wineprefix"/{system.reg,user.reg,userdef.reg,.update-timestamp} "$prefix/"
ln -s "$build/wineprefix/drive_c" "$prefix/dosdevices/c:"
ln -s / "$prefix/dosdevices/z:"
keeper=
cleanup() {
  [[ -n "$keeper" ]] && kill "$keeper" 2>/dev/null
  wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT

out="$prefix/first.out"
mkfifo "$out"
cat "$out" >"$prefix/first.txt" &
reader=$!
bash "$build/wine-exec.sh" cmd /c "echo first & ping -n 3 127.0.0.1 >nul" >"$out" 2>&1 &
first=$!
sleep 1
bash "$build/wine-exec.sh" cmd /c "ping -n 120 127.0.0.1 >nul" </dev/null >/dev/null 2>&1 &
keeper=$!
wait "$first"

holders=()
while IFS= read -r fd; do
  pid="${fd#/proc/}" pid="${pid%%/*}"
  [[ "$pid" == "$reader" ]] && continue
  holders+=("$pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)")
done < <(find /proc/[0-9]*/fd -maxdepth 1 -lname "$out" 2>/dev/null)
if ((${#holders[@]})); then
  echo "the first program has ended, but these processes still hold its output:" >&2
  printf '  %s\n' "${holders[@]}" >&2
  exit 1
fi
wait "$reader"
grep -q first "$prefix/first.txt" || { echo "the first program's output did not arrive" >&2; exit 1; }
echo "no process holds the output of an ended program"
