#!/usr/bin/env bash
# Cross-builds the third-party libraries and 7-Zip for x86_64-w64-mingw32 from
# Debian's source packages into a cache prefix outside the work tree, keyed by
# the source versions and this script, so a second run costs nothing.
#
# Sources come through apt with a private sources list (deb-src twins of the
# machine's own entries) and private state/cache folders; the machine's apt
# configuration is never touched.
set -euo pipefail

CACHE="${VELMORA_DEPS_CACHE:-/var/cache/velmora-deps}"
APTDIR="$CACHE/apt"
HOST=x86_64-w64-mingw32
export CC="$HOST-gcc-posix" CXX="$HOST-g++-posix" AR="$HOST-ar" RANLIB="$HOST-ranlib"
JOBS="$(nproc)"
SRC_PACKAGES=(curl sqlite3 libjsoncpp minizip pugixml boost1.74 7zip libpng1.6 giflib)

RECIPE_VERSION=2

log() { echo "deps: $*" >&2; }

# ---------------------------------------------------------------- private apt
apt_private() {
  apt-get -q \
    -o Dir::Etc::SourceList="$APTDIR/sources.list" \
    -o Dir::Etc::SourceParts="$APTDIR/sources.list.d" \
    -o Dir::State::Lists="$APTDIR/lists" \
    -o Dir::Cache="$APTDIR/cache" \
    -o Dir::Cache::archives="$APTDIR/archives" \
    -o Debug::NoLocking=1 \
    "$@"
}
apt_cache_private() {
  apt-cache \
    -o Dir::Etc::SourceList="$APTDIR/sources.list" \
    -o Dir::Etc::SourceParts="$APTDIR/sources.list.d" \
    -o Dir::State::Lists="$APTDIR/lists" \
    -o Dir::Cache="$APTDIR/cache" \
    "$@"
}

prepare_apt() {
  mkdir -p "$APTDIR/sources.list.d" "$APTDIR/lists/partial" "$APTDIR/cache/archives/partial" "$APTDIR/archives/partial"
  : >"$APTDIR/sources.list"
  # deb-src twins of every enabled entry of the machine's own configuration.
  if [[ -f /etc/apt/sources.list ]]; then
    grep -E '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list | sed -E 's/^[[:space:]]*deb[[:space:]]/deb-src /' >>"$APTDIR/sources.list" || true
  fi
  rm -f "$APTDIR/sources.list.d/"*
  for f in /etc/apt/sources.list.d/*.list; do
    [[ -f "$f" ]] || continue
    grep -qi debian "$f" || continue
    grep -E '^[[:space:]]*deb[[:space:]]' "$f" | sed -E 's/^[[:space:]]*deb[[:space:]]/deb-src /' >"$APTDIR/sources.list.d/$(basename "$f")" || true
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f "$f" ]] || continue
    grep -qi debian "$f" || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$APTDIR/sources.list.d/$(basename "$f")"
  done
  local stamp="$APTDIR/lists/.updated"
  if [[ ! -f "$stamp" ]] || [[ -n "$(find "$stamp" -mmin +1440 2>/dev/null)" ]] || ! ls "$APTDIR/lists/"*Sources* >/dev/null 2>&1; then
    log "updating private source lists"
    apt_private update >/dev/null
    rm -rf "$APTDIR/versions"
    touch "$stamp"
  fi
}

# The newest source version of a package whose files the archive serves: an
# index may list a version its pool does not (yet) hold. Found once per
# update of the lists.
src_version() {
  local pkg="$1" memo="$APTDIR/versions/$1" v uri
  if [[ ! -s "$memo" ]]; then
    mkdir -p "$APTDIR/versions"
    for v in $(apt_cache_private showsrc "$pkg" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -Vru); do
      uri="$(apt_private source --print-uris --only-source "$pkg=$v" 2>/dev/null | sed -n "s/^'\([^']*\.dsc\)' .*/\1/p" | head -1)"
      if [[ -n "$uri" ]] && curl -sfI --max-time 30 -o /dev/null "$uri"; then
        echo "$v" >"$memo"
        break
      fi
    done
  fi
  cat "$memo" 2>/dev/null || true
}

fetch_source() { # package -> prints the unpacked source folder
  local pkg="$1" ver="$2" dir="$WORK/src-$1"
  if [[ ! -d "$dir" ]]; then
    mkdir -p "$dir"
    (cd "$dir" && apt_private source --only-source "$pkg=$ver" >/dev/null 2>&1) || {
      # dpkg-source may refuse to unpack as root without signatures; retry plainly
      (cd "$dir" && apt_private source --only-source --allow-unauthenticated "$pkg=$ver" >/dev/null)
    }
  fi
  find "$dir" -mindepth 1 -maxdepth 1 -type d | head -1
}

# ------------------------------------------------------------------- builders
build_curl() {
  local s; s="$(fetch_source curl "$(src_version curl)")"
  (cd "$s" && ./configure -q --host=$HOST --prefix="$PREFIX" \
      --disable-shared --enable-static --with-schannel --with-zlib=/usr/$HOST \
      --disable-pthreads --without-libpsl --without-brotli --without-zstd --without-nghttp2 \
      --without-libidn2 --without-librtmp --without-libssh2 --disable-ldap --disable-ldaps \
      --disable-manual --disable-docs --disable-rtsp --disable-dict --disable-telnet \
      --disable-tftp --disable-pop3 --disable-imap --disable-smtp --disable-gopher --disable-mqtt \
      CPPFLAGS="-I/usr/$HOST/include" LDFLAGS="-L/usr/$HOST/lib" >/dev/null &&
    make -s -j"$JOBS" -C lib >/dev/null && make -s -C lib install >/dev/null &&
    make -s -C include install >/dev/null && make -s install-pkgconfigDATA >/dev/null)
}

build_sqlite() {
  local s; s="$(fetch_source sqlite3 "$(src_version sqlite3)")"
  # The source package is the full tree: configure natively to make the amalgamation.
  mkdir -p "$WORK/sqlite-host"
  (cd "$WORK/sqlite-host" && CC=gcc "$s/configure" -q --disable-tcl >/dev/null && make -s sqlite3.c >/dev/null 2>&1)
  mkdir -p "$WORK/sqlite-obj"
  $CC -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -c "$WORK/sqlite-host/sqlite3.c" -o "$WORK/sqlite-obj/sqlite3.o"
  $AR rcs "$PREFIX/lib/libsqlite3.a" "$WORK/sqlite-obj/sqlite3.o"
  cp "$WORK/sqlite-host/sqlite3.h" "$WORK/sqlite-host/sqlite3ext.h" "$PREFIX/include/"
}

build_jsoncpp() {
  local s; s="$(fetch_source libjsoncpp "$(src_version libjsoncpp)")" o="$WORK/jsoncpp-obj"
  mkdir -p "$o"
  for f in json_reader json_value json_writer; do
    $CXX -O2 -std=c++17 -I"$s/include" -c "$s/src/lib_json/$f.cpp" -o "$o/$f.o" &
  done
  wait
  $AR rcs "$PREFIX/lib/libjsoncpp.a" "$o"/*.o
  cp -r "$s/include/json" "$PREFIX/include/"
}

build_minizip() {
  local s; s="$(fetch_source minizip "$(src_version minizip)")" o="$WORK/minizip-obj"
  mkdir -p "$o" "$PREFIX/include/minizip"
  for f in ioapi unzip zip mztools iowin32; do
    $CC -O2 -I/usr/$HOST/include -c "$s/$f.c" -o "$o/$f.o"
  done
  $AR rcs "$PREFIX/lib/libminizip.a" "$o"/*.o
  cp "$s"/{ioapi,unzip,zip,mztools,iowin32,crypt}.h "$PREFIX/include/minizip/"
}

build_pugixml() {
  local s; s="$(fetch_source pugixml "$(src_version pugixml)")" o="$WORK/pugixml-obj"
  mkdir -p "$o"
  $CXX -O2 -c "$s/src/pugixml.cpp" -o "$o/pugixml.o"
  $AR rcs "$PREFIX/lib/libpugixml.a" "$o/pugixml.o"
  cp "$s/src/pugixml.hpp" "$s/src/pugiconfig.hpp" "$PREFIX/include/"
}

build_libpng() {
  local s; s="$(fetch_source libpng1.6 "$(src_version libpng1.6)")" o="$WORK/libpng-obj"
  mkdir -p "$o"
  # The library's own default configuration, with its SSE2 row filters (every
  # x86-64 processor has SSE2).
  cp "$s/scripts/pnglibconf.h.prebuilt" "$o/pnglibconf.h"
  local f
  for f in png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset pngtrans \
      pngwio pngwrite pngwtran pngwutil intel/intel_init intel/filter_sse2_intrinsics; do
    $CC -O2 -DPNG_INTEL_SSE -I"$o" -I"$s" -I/usr/$HOST/include -c "$s/$f.c" -o "$o/$(basename "$f").o"
  done
  $AR rcs "$PREFIX/lib/libpng16.a" "$o"/*.o
  cp "$s/png.h" "$s/pngconf.h" "$o/pnglibconf.h" "$PREFIX/include/"
}

build_giflib() {
  local s; s="$(fetch_source giflib "$(src_version giflib)")"
  # Only the static library: the Makefile's shared library and tools assume ELF.
  make -s -C "$s" -j"$JOBS" libgif.a CC="$CC" AR="$AR" >/dev/null
  cp "$s/libgif.a" "$PREFIX/lib/"
  cp "$s/gif_lib.h" "$PREFIX/include/"
}

build_boost() {
  local s; s="$(fetch_source boost1.74 "$(src_version boost1.74)")"
  (cd "$s/tools/build" && { [[ -f src/engine/jamgram.cpp ]] || bison -y -d -o src/engine/jamgram.cpp src/engine/jamgram.y; })
  # the build engine itself runs on this machine: bootstrap it with the host compiler
  (cd "$s" && { [[ -x ./b2 ]] || CC=gcc CXX=g++ ./bootstrap.sh --with-toolset=gcc >/dev/null; })
  echo "using gcc : mingw : $CXX ;" >"$WORK/user-config.jam"
  (cd "$s" && ./b2 -q -j"$JOBS" --user-config="$WORK/user-config.jam" --prefix="$PREFIX" \
      --build-dir="$WORK/boost-build" toolset=gcc-mingw target-os=windows address-model=64 \
      link=static runtime-link=static threading=multi variant=release \
      --with-filesystem --with-system --with-regex --layout=system --stagedir="$WORK/boost-stage" \
      stage >"$WORK/boost.log" 2>&1) || { tail -40 "$WORK/boost.log"; return 1; }
  # b2's install target scans every header; linking the header tree and copying
  # it (following the links into libs/*/include) does the same job in seconds
  cp "$WORK/boost-stage/lib/"*.a "$PREFIX/lib/"
  (cd "$s" && ./b2 -q headers >"$WORK/boost-headers.log" 2>&1) || { tail -20 "$WORK/boost-headers.log"; return 1; }
  cp -rL "$s/boost" "$PREFIX/include/"
  [[ -f "$PREFIX/include/boost/exception/exception.hpp" && -f "$PREFIX/include/boost/regex.hpp" ]] ||
    { echo "boost headers incomplete"; return 1; }
}

build_7zip() {
  local s; s="$(fetch_source 7zip "$(src_version 7zip)")"
  (cd "$s/CPP/7zip/Bundles/Alone2" &&
    make -s -j"$JOBS" -f ../../cmpl_gcc.mak IS_MINGW=1 DISABLE_RAR=1 MSYSTEM=1 LIB_HTMLHELP= \
      CROSS_COMPILE=$HOST- CC="$CC" CXX="$CXX" RC="$HOST-windres" >"$WORK/7zip.log" 2>&1) || { tail -30 "$WORK/7zip.log"; return 1; }
  mkdir -p "$PREFIX/bin"
  cp "$(find "$s/CPP/7zip/Bundles/Alone2" -name '7zz.exe' | head -1)" "$PREFIX/bin/7z.exe"
}

copy_headers() {
  # Header-only libraries from Debian's packages, copied so the cross compiler
  # never looks into the host's /usr/include.
  cp -r /usr/include/nlohmann /usr/include/rapidjson /usr/include/spdlog /usr/include/fmt "$PREFIX/include/"
}

# ----------------------------------------------------------------------- main
main() {
  mkdir -p "$CACHE"
  # One build at a time: parallel set-ups wait for the first and then hit the cache.
  exec 9>"$CACHE/.lock"
  flock 9
  prepare_apt
  local key_src="" p
  for p in "${SRC_PACKAGES[@]}"; do key_src+="$p=$(src_version "$p");"; done
  for p in nlohmann-json3-dev rapidjson-dev libspdlog-dev libfmt-dev g++-mingw-w64-x86-64-posix; do
    key_src+="$p=$(dpkg-query -W -f='${Version}' "$p");"
  done
  # Bump when the recipes below change what lands in the prefix.
  key_src+="recipe=$RECIPE_VERSION"
  local key; key="$(echo "$key_src" | sha256sum | cut -c1-16)"
  PREFIX="$CACHE/prefix-$key"
  if [[ -f "$PREFIX/.complete" ]]; then
    log "cache hit: $PREFIX"
  else
    log "building into $PREFIX ($key_src)"
    rm -rf "$PREFIX"
    WORK="$CACHE/work-$key"
    rm -rf "$WORK"
    mkdir -p "$PREFIX/include" "$PREFIX/lib" "$PREFIX/bin" "$WORK"
    copy_headers
    local pids=() names=(curl sqlite jsoncpp minizip pugixml boost 7zip libpng giflib) n rc=0
    # source fetching is serial (one apt at a time), the builds run side by side
    for p in "${SRC_PACKAGES[@]}"; do fetch_source "$p" "$(src_version "$p")" >/dev/null; done
    for n in "${names[@]}"; do (build_$n >"$WORK/$n.out" 2>&1 || { echo "FAILED" >>"$WORK/$n.out"; exit 1; }) & pids+=($!); done
    for i in "${!pids[@]}"; do
      if ! wait "${pids[$i]}"; then rc=1; log "${names[$i]} failed:"; tail -40 "$WORK/${names[$i]}.out" >&2; fi
    done
    ((rc == 0)) || exit 1
    printf '%s\n' "$key_src" >"$PREFIX/.complete"
    rm -rf "$WORK"
  fi
  ln -sfn "$PREFIX" "$CACHE/current"
  echo "$PREFIX"
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then main "$@"; fi
