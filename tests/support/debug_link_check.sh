#!/usr/bin/env bash
# debug_link_check.sh <bin folder> <program> [<image>...]
# Each further image is named by its path under the bin folder: the libraries
# and programs beside the program, and the WinPE program in winpe/x64.
# The program and every library and program that ships with it carries no
# debug information inside, links to "<name>.debug" beside it (which holds
# it), and has its sections on page boundaries in the file; addr2line, which
# follows the link, still names the program's entry point and its source line.
set -uo pipefail
bin=$1 program=$2
shift 2
objdump=x86_64-w64-mingw32-objdump
failures=0
fail() { echo "$*"; failures=$((failures + 1)); }
images=("$bin/$program")
for name in "$@"; do images+=("$bin/$name"); done
for image in "${images[@]}"; do
  name=$(basename "$image")
  [[ -f "$image" ]] || { fail "$name: not in $bin"; continue; }
  sections=$("$objdump" -h "$image") || { fail "$name: not readable"; continue; }
  grep -q ' \.debug_' <<<"$sections" && fail "$name: debug sections inside"
  [[ -s "$image.debug" ]] || fail "$name: no $name.debug beside it"
  link=$("$objdump" -s -j .gnu_debuglink "$image" 2>/dev/null | sed -n 's/^ [0-9a-f]\+ [0-9a-f ]\{35\}  //p' | tr -d '\n')
  [[ "$link" == "$name.debug"* ]] || fail "$name: links to '${link}', not $name.debug"
  alignment=$("$objdump" -p "$image" | sed -n 's/^FileAlignment[[:space:]]*//p')
  [[ "$alignment" == 00001000 ]] || fail "$name: file alignment $alignment, not a page"
done
entry=$(x86_64-w64-mingw32-nm "$bin/$program.debug" | sed -n 's/^\([0-9a-f]*\) T wWinMain$/\1/p')
[[ -n "$entry" ]] || fail "$program.debug names no wWinMain"
if [[ -n "$entry" ]]; then
  where=$(x86_64-w64-mingw32-addr2line -f -e "$bin/$program" "0x$entry" | tr '\n' ' ')
  [[ "$where" == "wWinMain "*"app/main.cpp:"* ]] || fail "addr2line through the link: $where"
fi
((failures == 0)) || exit 1
echo "debug link: ${#images[@]} images without debug information inside, each linked to its file beside it"
