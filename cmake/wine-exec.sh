#!/usr/bin/env bash
# Runs a Windows program under Wine with the test prefix of the build folder.
# Used as CMAKE_CROSSCOMPILING_EMULATOR, so CTest needs no environment of its own.
set -euo pipefail
build_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export WINEPREFIX="${VELMORA_WINEPREFIX:-$build_dir/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
# The overrides (no Mono or Gecko, our stand-ins of dism, shutdown and
# winebrowser) are the one list of scripts/wine-prefix.sh, kept in the prefix's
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
# instead, and a relay copies them to our output and error while it runs and
# ends once the program has ended (and what it wrote is copied), whatever
# still holds the files. The program keeps this script's process id (exec),
# so whoever stops the script stops the program.
#
# The relay is the program's child: the moment the program ends, the relay
# gets another parent. That is its sign, not the program's process id, which
# an ended program keeps until its caller has waited for it: a caller that
# reads our output to its end before it waits would wait for ever.
program_pid=$$
program_ended() {
  local stat
  read -r stat <"/proc/$BASHPID/stat" || return 0
  stat=${stat##*) }  # the fields after the command name: state, parent, ...
  read -r _ stat _ <<<"$stat"
  [[ "$stat" != "$program_pid" ]]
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
# Under WINEDEBUG=-all a program that Wine could not start ends without a
# word; say so, so that such an ending is not taken for one of the program's.
relay_both() {
  local out_copied=0 err_copied=0 ended=0
  until ((ended)); do
    program_ended && ended=1
    copy_new "$out_file" out_copied
    copy_new "$err_file" err_copied >&2
    ((ended)) || sleep 0.2
  done
  if [[ ! -s "$out_file" && ! -s "$err_file" ]]; then
    echo "wine-exec.sh: $program ended without writing anything" >&2
  fi
  rm -f "$out_file" "$err_file"
}
program=${1:-}
out_file="$(mktemp "${TMPDIR:-/tmp}/wine-exec.XXXXXXXX.out")"
err_file="$(mktemp "${TMPDIR:-/tmp}/wine-exec.XXXXXXXX.err")"
relay_both </dev/null &
exec wine "$@" >>"$out_file" 2>>"$err_file"
