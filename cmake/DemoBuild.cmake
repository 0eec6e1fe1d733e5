# The demo build: the same program as QMVelmoraReNew, from the same sources
# and libraries, linked with the disk-image machine whose description it reads
# at start-up. Built as build/demo/QMVelmoraReNew.exe, so the demo's program
# folder stays apart from the product's.
get_target_property(_demo_sources QMVelmoraReNew SOURCES)
get_target_property(_demo_dir QMVelmoraReNew SOURCE_DIR)
set(_demo_abs_sources)
foreach(s IN LISTS _demo_sources)
  if(IS_ABSOLUTE "${s}")
    list(APPEND _demo_abs_sources "${s}")
  else()
    list(APPEND _demo_abs_sources "${_demo_dir}/${s}")
  endif()
endforeach()
add_executable(QMVelmoraReNewDemo WIN32 ${_demo_abs_sources} ${CMAKE_SOURCE_DIR}/platform/demoworld/DemoStartup.cpp)
foreach(prop LINK_LIBRARIES INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS LINK_OPTIONS)
  get_target_property(_value QMVelmoraReNew ${prop})
  if(_value)
    set_property(TARGET QMVelmoraReNewDemo APPEND PROPERTY ${prop} ${_value})
  endif()
endforeach()
target_link_libraries(QMVelmoraReNewDemo PRIVATE demoworld)
set_target_properties(QMVelmoraReNewDemo PROPERTIES OUTPUT_NAME QMVelmoraReNew
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/demo)
