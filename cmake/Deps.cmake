# Imported targets for the cross-built third-party libraries (scripts/build-deps.sh).
set(VELMORA_DEPS_PREFIX "/var/cache/velmora-deps/current" CACHE PATH "Prefix of the cross-built dependencies")
if(NOT EXISTS ${VELMORA_DEPS_PREFIX}/include/curl/curl.h)
  message(FATAL_ERROR "Dependencies not found in ${VELMORA_DEPS_PREFIX}: run scripts/setup.sh")
endif()
set(_dl ${VELMORA_DEPS_PREFIX}/lib)
set(_di ${VELMORA_DEPS_PREFIX}/include)

find_library(ZLIB_STATIC NAMES libz.a REQUIRED)

function(_velmora_import name lib)
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${lib} INTERFACE_INCLUDE_DIRECTORIES ${_di})
endfunction()

_velmora_import(deps::zlib ${ZLIB_STATIC})
_velmora_import(deps::curl ${_dl}/libcurl.a)
set_property(TARGET deps::curl PROPERTY INTERFACE_LINK_LIBRARIES deps::zlib bcrypt advapi32 crypt32 ws2_32 secur32)
set_property(TARGET deps::curl PROPERTY INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB)
_velmora_import(deps::sqlite3 ${_dl}/libsqlite3.a)
_velmora_import(deps::jsoncpp ${_dl}/libjsoncpp.a)
_velmora_import(deps::minizip ${_dl}/libminizip.a)
set_property(TARGET deps::minizip PROPERTY INTERFACE_LINK_LIBRARIES deps::zlib)
_velmora_import(deps::pugixml ${_dl}/libpugixml.a)
_velmora_import(deps::png ${_dl}/libpng16.a)
set_property(TARGET deps::png PROPERTY INTERFACE_LINK_LIBRARIES deps::zlib)
_velmora_import(deps::gif ${_dl}/libgif.a)
_velmora_import(deps::boost_system ${_dl}/libboost_system.a)
_velmora_import(deps::boost_filesystem ${_dl}/libboost_filesystem.a)
set_property(TARGET deps::boost_filesystem PROPERTY INTERFACE_LINK_LIBRARIES deps::boost_system)
_velmora_import(deps::boost_regex ${_dl}/libboost_regex.a)

# Header-only libraries (nlohmann json, RapidJSON, spdlog, fmt) come from the same prefix.
add_library(deps::headers INTERFACE IMPORTED GLOBAL)
set_target_properties(deps::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_di})

set(VELMORA_7Z_EXE ${VELMORA_DEPS_PREFIX}/bin/7z.exe)
