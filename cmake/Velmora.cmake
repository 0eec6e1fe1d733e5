# Helpers shared by the subsystem folders.

# velmora_library(<target> [SOURCES ...] [DEPS ...])
# A static library of one subsystem folder. Without SOURCES it takes every .cpp
# directly in the calling folder.
function(velmora_library target)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(${target} STATIC ${A_SOURCES})
  target_link_libraries(${target} PUBLIC ${A_DEPS})
endfunction()

# velmora_test(<name> SOURCES ... DEPS ... [TIMEOUT s] [SERIAL] [DATA files...])
# One GoogleTest program run under Wine by CTest.
function(velmora_test name)
  cmake_parse_arguments(A "SERIAL" "TIMEOUT" "SOURCES;DEPS;RUNTIME" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} velmora_gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "VELMORA_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data")
  if(A_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
  if(A_RUNTIME)
    add_dependencies(${name} ${A_RUNTIME})
  endif()
endfunction()
