#!/usr/bin/env bash
# Fails when a tracked C/C++ source differs from the checked-in .clang-format.
# Fix with: clang-format -i <file> (Debian's clang-format).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.hpp' '*.c' ':!:tests/data/*' 2>/dev/null ||
  find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print)
((${#files[@]})) || exit 0
bad=$(clang-format --dry-run "${files[@]}" 2>&1 | sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning:.*/\1/p' | sort -u)
if [ -n "$bad" ]; then
  echo "check-format: these files differ from .clang-format (run clang-format -i on them):"
  echo "$bad"
  exit 1
fi
