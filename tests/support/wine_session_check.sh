#!/usr/bin/env bash
# CTest waits for a test's output pipes to close, not only for its process.
# Checks that a program run through wine-exec.sh as the first program of its
# wineserver leaves nothing holding its output once it has ended: neither the
# wineserver nor the prefix's system processes (services.exe and the rest)
# that the first program of a session would otherwise start with its pipes.
# A second program keeps the session alive meanwhile, as the other test
# programs of a parallel run do. Then the same for a program that leaves a
# child running (a tool it opened): its output must close when the program
# ends, not when the child does; and for a caller that reads the output to its
# end before it waits for the program.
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

# Runs wine-exec.sh with the given command line, its output into a pipe, and
# fails when, once the program has ended, any process but our reader still
# holds that pipe; $2 must appear in what the program printed.
reader=
check_output_closes() {
  local name=$1 expect=$2 command=$3
  local out="$prefix/$name.out"
  mkfifo "$out"
  cat "$out" >"$prefix/$name.txt" &
  reader=$!
  bash "$build/wine-exec.sh" cmd /c "$command" >"$out" 2>&1 &
  local program=$!
  if [[ -z "$keeper" ]]; then
    sleep 1
    bash "$build/wine-exec.sh" cmd /c "ping -n 120 127.0.0.1 >nul" </dev/null >/dev/null 2>&1 &
    keeper=$!
  fi
  wait "$program"
  # The copy of the program's output ends a moment after the program.
  local holders=() tries fd pid cmdline
  for tries in 1 2 3 4 5 6 7 8 9 10; do
    holders=()
    while IFS= read -r fd; do
      pid="${fd#/proc/}" pid="${pid%%/*}"
      [[ "$pid" == "$reader" ]] && continue
      cmdline="$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline")" || continue  # gone meanwhile
      holders+=("$pid $cmdline")
    done < <(find /proc/[0-9]*/fd -maxdepth 1 -lname "$out" 2>/dev/null)
    ((${#holders[@]})) || break
    sleep 0.5
  done
  if ((${#holders[@]})); then
    echo "$name: the program has ended, but these processes still hold its output:" >&2
    printf '  %s\n' "${holders[@]}" >&2
    exit 1
  fi
  wait "$reader"
  grep -q "$expect" "$prefix/$name.txt" || { echo "$name: the program's output did not arrive" >&2; exit 1; }
}

check_output_closes first first "echo first & ping -n 3 127.0.0.1 >nul"
# The child outlives the program by far: ping for a minute.
check_output_closes child second "start /b ping -n 60 127.0.0.1 >nul & echo second"
# A caller that reads the output to its end before it waits for the program
# (as Python's communicate does) sees that end when the program ends, not only
# once it has waited for the program.
python3 - "$build/wine-exec.sh" <<'EOF' || exit 1
import subprocess, sys, threading
program = subprocess.Popen(["bash", sys.argv[1], "cmd", "/c", "echo read-to-end"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
output = []
reader = threading.Thread(target=lambda: output.append(program.stdout.read()), daemon=True)
reader.start()
reader.join(60)
if not output:
    print("read-to-end: the output did not end with the program (still open after 60 s)", file=sys.stderr)
    program.wait()
    sys.exit(1)
if program.wait() != 0 or b"read-to-end" not in output[0]:
    print(f"read-to-end: status {program.returncode}, output {output[0]!r}", file=sys.stderr)
    sys.exit(1)
EOF
# All of the program's output comes before the caller's next line.
ordered="$({ bash "$build/wine-exec.sh" cmd /c "echo program-last-line"; echo caller-next-line; } 2>&1 | tr -d '\r')"
[[ "$ordered" == *program-last-line*caller-next-line* ]] \
  || { echo "ordered: the program's output came after the caller's next line: [$ordered]" >&2; exit 1; }
# A program that ends without a word (as one Wine could not start does under
# WINEDEBUG=-all) is named, with its status kept.
status=0
silent="$(bash "$build/wine-exec.sh" cmd /c exit 3 2>&1)" || status=$?
[[ $status -eq 3 ]] || { echo "silent: status $status, not 3" >&2; exit 1; }
grep -q "cmd ended without writing anything" <<<"$silent" \
  || { echo "silent: no word that the program wrote nothing: [$silent]" >&2; exit 1; }
echo "no process holds the output of an ended program, which ends with it and comes before the caller's next line; a silent ending is named"
