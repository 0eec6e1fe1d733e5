# Precompiled headers: the Windows API, parsed once per build instead of once
# per unit (nearly every unit includes it, and it is the largest header most
# of them read). The standard library is left out: GCC 12 loses, in a
# precompiled header, its own silencing of a false -Warray-bounds in
# std::wstring's copy (mingw's wmemcpy), and a unit built with it warns where
# the same unit without it does not (the code is the same); the toolkit's own
# headers (shipped/soui) and spdlog paid less than a larger header costs every
# unit to load.
#
# One holder target compiles the header with the options of the targets that
# reuse it: every subsystem library reuses velmora_pch and every test program
# velmora_test_pch (tests/CMakeLists.txt, with GoogleTest's options), so the
# tree compiles two headers, not one per target. The global definitions
# (CMakeLists.txt: UNICODE, WIN32_LEAN_AND_MEAN, NOMINMAX, _WIN32_WINNT, ...)
# are those every unit sees anyway, so a unit means what it meant without the
# header; a unit that needs something set before the runtime headers
# (_CRT_RAND_S) is compiled without it (SKIP_PRECOMPILE_HEADERS beside it).
#
# GCC writes a different .gch each time, even from the same input, and ccache
# hashes the .gch a unit uses: a unit would miss the cache whenever the .gch
# was compiled again rather than taken from the cache. So the holder's compile
# also writes "<gch>.sum", a digest of what the header means (its preprocessed
# text with every macro, the compiler and its options), which ccache hashes in
# the .gch's place (pch_external_checksum; the launcher in CMakeLists.txt sets
# it, and tests/support/pch_digest_check.sh checks the digest).

set(VELMORA_PCH_COMMON <windows.h>)

# A source for the holders to compile beside their header (written only when
# missing, so a configure leaves it alone).
set(_velmora_pch_source ${CMAKE_BINARY_DIR}/pch/holder.cpp)
file(CONFIGURE OUTPUT ${_velmora_pch_source} CONTENT "// Compiles nothing: its target builds a precompiled header.\n")

# velmora_pch_holder(<target> [DEPS ...] HEADERS ...)
# An object library that only compiles the precompiled header HEADERS with the
# options of the targets that reuse it (DEPS bring their usage requirements).
function(velmora_pch_holder target)
  cmake_parse_arguments(A "" "" "DEPS;HEADERS" ${ARGN})
  add_library(${target} OBJECT ${_velmora_pch_source})
  if(A_DEPS)
    target_link_libraries(${target} PRIVATE ${A_DEPS})
  endif()
  target_precompile_headers(${target} PRIVATE ${A_HEADERS})
  if(VELMORA_CCACHE)
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -P ${CMAKE_SOURCE_DIR}/cmake/PchCompile.cmake -- ${VELMORA_COMPILER_LAUNCHER})
  endif()
endfunction()

# velmora_use_pch(<target> <holder>)
function(velmora_use_pch target holder)
  target_precompile_headers(${target} REUSE_FROM ${holder})
endfunction()

velmora_pch_holder(velmora_pch DEPS deps::headers HEADERS ${VELMORA_PCH_COMMON})
