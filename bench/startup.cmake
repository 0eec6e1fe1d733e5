# Warm start of the program until its main window shows, against the start of
# a bare toolkit program with one empty host window (startup_anchor).
add_executable(startup_anchor WIN32 ${CMAKE_CURRENT_SOURCE_DIR}/startup_anchor.cpp)
target_link_libraries(startup_anchor PRIVATE soui)
target_link_options(startup_anchor PRIVATE -municode)
add_executable(startup_bench ${CMAKE_CURRENT_SOURCE_DIR}/startup_bench.cpp)
target_link_libraries(startup_bench PRIVATE frame share psapi)
target_link_options(startup_bench PRIVATE -municode)
set_target_properties(startup_anchor startup_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/bin)
add_dependencies(startup_bench startup_anchor QMVelmoraReNew)

# The program as it reads every picture through GDI+, for the comparison of
# the toolkit's picture readers (give it to startup_bench as a further
# program): the program's own sources and libraries, and one more object that
# turns the switch on before the first picture. Built only when asked for:
# cmake --build build --target QMVelmoraReNewGdiplusPictures
get_target_property(_gdip_sources QMVelmoraReNew SOURCES)
get_target_property(_gdip_dir QMVelmoraReNew SOURCE_DIR)
list(TRANSFORM _gdip_sources PREPEND ${_gdip_dir}/ REGEX "^[^/]")
add_executable(QMVelmoraReNewGdiplusPictures WIN32 EXCLUDE_FROM_ALL ${_gdip_sources}
               ${CMAKE_CURRENT_SOURCE_DIR}/EveryPictureThroughGdiplus.cpp)
foreach(prop LINK_LIBRARIES INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS LINK_OPTIONS)
  get_target_property(_value QMVelmoraReNew ${prop})
  if(_value)
    set_property(TARGET QMVelmoraReNewGdiplusPictures APPEND PROPERTY ${prop} ${_value})
  endif()
endforeach()
# Beside the program, whose stand-ins and settings it uses.
set_target_properties(QMVelmoraReNewGdiplusPictures PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_dependencies(QMVelmoraReNewGdiplusPictures QMVelmoraReNew)
