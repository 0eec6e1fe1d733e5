#!/usr/bin/env bash
# Runs a Windows program under Wine with the test prefix of the build folder.
# Used as CMAKE_CROSSCOMPILING_EMULATOR, so CTest needs no environment of its own.
set -euo pipefail
build_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export WINEPREFIX="${VELMORA_WINEPREFIX:-$build_dir/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
# The overrides (no Mono or Gecko, our stand-ins of dism, shutdown and
# winebrowser, and netsh: the tests' recording copy when there is one, else
# Wine's) are the one list of scripts/wine-prefix.sh, kept in the prefix's
# registry; the environment repeats them for a prefix made before the list grew.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;dism.exe,shutdown.exe,winebrowser.exe=n;netsh.exe=n,b}"
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
unset DISPLAY WAYLAND_DISPLAY

# The first program of a Wine session starts the wineserver and the prefix's
# system processes (services.exe, explorer.exe, ...), and they keep that
# program's standard output and error open until the session ends. CTest waits
# for a test's pipes to close, so the test that happened to come first would
# last as long as the whole parallel run. Start the session here, away from
# our pipes, before the program: one caller at a time (the lock), and only
# when no wineserver runs for the prefix. The server stays 30 s after its last
# program, so that a run's test programs share one session.
start_session() {
  [[ -d "$WINEPREFIX" ]] || return 0
  exec 9>>"$WINEPREFIX/.velmora-session.lock"
  flock 9
  if wineserver -p30 </dev/null >/dev/null 2>&1 9>&-; then
    wine cmd.exe /c exit </dev/null >/dev/null 2>&1 9>&- || true
  fi
  exec 9>&-
}
start_session

# A program may start others that outlive it (a tool it opened, a helper a
# test did not get to end), and Wine hands them its standard output and
# error. CTest waits for a test's pipes, not for its process, so one such
# child would hold the test until its time-out. The program writes to files
# instead, and this script copies them to its own output and error as they
# grow, until the program has ended and all it wrote is copied; only then does
# the script end, with the program's status. So the caller sees all of the
# program's output before the program's end, as from a program it ran itself
# (a benchmark's last line comes before the shell's prompt), and whatever
# still holds the files holds none of the caller's pipes. A signal that stops
# the script is passed on to the program.
program=${1:-}
out_file="$(mktemp "${TMPDIR:-/tmp}/wine-exec.XXXXXXXX.out")"
err_file="$(mktemp "${TMPDIR:-/tmp}/wine-exec.XXXXXXXX.err")"
# A command in the background reads /dev/null unless told otherwise.
exec 3<&0
wine "$@" <&3 3<&- >>"$out_file" 2>>"$err_file" &
program_pid=$!
exec 3<&-
for signal in TERM INT HUP; do
  trap "kill -s $signal $program_pid 2>/dev/null || true" "$signal"
done

# Ended: gone, or a zombie that this script has not waited for yet.
program_ended() {
  local stat
  read -r stat 2>/dev/null <"/proc/$program_pid/stat" || return 0
  stat=${stat##*) }  # the fields after the command name: state, parent, ...
  [[ "${stat%% *}" == Z ]]
}
# Copies what the file has gained since the offset in the named variable.
copy_new() {
  local file=$1 size
  local -n offset=$2
  size=$(stat -c %s "$file" 2>/dev/null) || return 0
  ((size > offset)) || return 0
  dd if="$file" bs=64K iflag=skip_bytes,count_bytes skip="$offset" count=$((size - offset)) status=none
  offset=$size
}
out_copied=0 err_copied=0 ended=0
until ((ended)); do
  program_ended && ended=1
  copy_new "$out_file" out_copied
  copy_new "$err_file" err_copied >&2
  ((ended)) || sleep 0.1
done
status=0
wait "$program_pid" || status=$?
# Under WINEDEBUG=-all a program that Wine could not start ends without a
# word; say so, so that such an ending is not taken for one of the program's.
if [[ ! -s "$out_file" && ! -s "$err_file" ]]; then
  echo "wine-exec.sh: $program ended without writing anything" >&2
fi
rm -f "$out_file" "$err_file"
exit "$status"
