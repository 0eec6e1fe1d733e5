#!/usr/bin/env bash
# Configures and builds the project into build/ (or $VELMORA_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELMORA_BUILD_DIR:-$root/build}"
prefix="$("$root/scripts/build-deps.sh")"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-toolchain.cmake" \
  -DVELMORA_DEPS_PREFIX="$prefix" -DVELMORA_BUILD_TESTS="${VELMORA_BUILD_TESTS:-ON}" >/dev/null
cmake --build "$build" -j"$(nproc)"
