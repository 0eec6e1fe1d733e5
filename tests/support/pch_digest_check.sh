#!/usr/bin/env bash
# The digest that a precompiled header's compile leaves beside its .gch
# (cmake/PchCompile.cmake), which ccache hashes in place of the .gch, is the
# same for one header compiled in two folders (a new build folder or another
# checkout hits the cache although GCC writes a different .gch each time), and
# another when a header it includes sets a macro otherwise (no unit comes from
# the cache across a change of what the header means). And every .gch of the
# build has its digest beside it.
#   pch_digest_check.sh <source folder> <build folder> <compiler> <ccache>
set -euo pipefail
src="$1"
build="$2"
cxx="$3"
ccache="$4"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export CCACHE_DISABLE=1

# digest <folder> <what the header it includes sets>: compiles a small header
# as the holders do, its include folder on the command line, and prints its
# digest.
digest() {
  local dir="$work/$1"
  mkdir -p "$dir/include"
  printf '%s\n' "$2" >"$dir/include/probe_config.h"
  printf '#include <cstdint>\n#include <probe_config.h>\n#ifdef PROBE_WIDE\ntypedef wchar_t probe_char;\n#else\ntypedef char probe_char;\n#endif\n' \
    >"$dir/probe.hxx"
  echo "/* the header's compile */" >"$dir/probe.hxx.cxx"
  (cd "$dir" && cmake -P "$src/cmake/PchCompile.cmake" -- "$ccache" "$cxx" -I"$dir/include" -O2 -std=c++20 -x c++-header \
    -include "$dir/probe.hxx" -MD -MT probe.hxx.gch -MF probe.hxx.gch.d -o "$dir/probe.hxx.gch" -c "$dir/probe.hxx.cxx")
  [[ -s "$dir/probe.hxx.gch" ]] || { echo "no .gch written in $dir" >&2; exit 1; }
  cat "$dir/probe.hxx.gch.sum"
}

faults=0
one="$(digest one '/* narrow */')"
two="$(digest other-folder '/* narrow */')"
wide="$(digest wide '#define PROBE_WIDE 1')"
if [[ ! "$one" =~ ^[0-9a-f]{64}$ ]]; then
  echo "the digest is not a SHA-256: '$one'" >&2
  faults=1
fi
if [[ "$one" != "$two" ]]; then
  echo "one header compiled in two folders has two digests: $one, $two" >&2
  faults=1
fi
if [[ "$one" == "$wide" ]]; then
  echo "a header it includes set a macro it reads and the digest did not change: $one" >&2
  faults=1
fi
count=0
while IFS= read -r -d '' gch; do
  count=$((count + 1))
  if [[ ! -s "$gch.sum" ]]; then
    echo "$gch has no digest beside it" >&2
    faults=1
  fi
done < <(find "$build" -name '*.gch' -print0)
if ((count == 0)); then
  echo "the build in $build has no precompiled header" >&2
  faults=1
fi
((faults == 0)) && echo "equal digests for one header in two folders, another for another macro, $count .gch with digests"
exit $faults
