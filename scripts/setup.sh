#!/usr/bin/env bash
# One-time (idempotent) machine set-up: Debian packages, the zh_CN.UTF-8 locale
# and the cross-built third-party libraries. Safe to run again: a second run
# finds everything in place and takes seconds.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
  wine wine64 cmake ninja-build googletest libz-mingw-w64-dev
  nlohmann-json3-dev rapidjson-dev libspdlog-dev libfmt-dev dpkg-dev pkg-config
  locales tcl bison make xz-utils ca-certificates python3 file openssl
  7zip wimtools dosfstools mtools fdisk ntfs-3g fuse3 e2fsprogs mount xvfb x11-apps fonts-wqy-microhei
  clang-format ccache python3-fonttools librsvg2-bin adwaita-icon-theme
  qemu-system-x86 seabios
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf8$'; then
  echo "setup: generating zh_CN.UTF-8"
  sed -i 's/^# *zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' >>/etc/locale.gen
  locale-gen >/dev/null
fi

"$here/build-deps.sh" >/dev/null
