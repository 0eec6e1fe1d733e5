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
add_executable(QMVelmoraReNewDemo WIN32 ${_demo_abs_sources} ${CMAKE_SOURCE_DIR}/testworld/demoworld/DemoStartup.cpp)
foreach(prop LINK_LIBRARIES INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS LINK_OPTIONS)
  get_target_property(_value QMVelmoraReNew ${prop})
  if(_value)
    set_property(TARGET QMVelmoraReNewDemo APPEND PROPERTY ${prop} ${_value})
  endif()
endforeach()
target_link_libraries(QMVelmoraReNewDemo PRIVATE demoworld)
set_target_properties(QMVelmoraReNewDemo PROPERTIES OUTPUT_NAME QMVelmoraReNew
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/demo)

# What a program folder of the demo and the end-to-end runs holds besides the
# program, staged by target so that the set-up script
# (testworld/demoworld/program-folder.sh) copies from one place:
# stage/program: the closed-library stand-ins, 7-Zip, the WinPE-side program
# under "x64" (and, as there is no 32-bit build of it, the same file under
# "x86"), the loading animation; stage/system32: the Windows tools and the
# image machine's format engine.
set(VELMORA_DEMO_STAGE ${CMAKE_BINARY_DIR}/demo-stage CACHE INTERNAL "")
# The program's closed-library and helper-program stand-ins (the web engine's
# tests' build, whose test exports the end-to-end driver calls); a name here
# that is no target is a configure error.
set(_demo_beside dk xllegacy node_test accountmod ZiZedirUvuzira dumpwarden VoZedeviDo promodeck_full tvko tvhotplug)
set(_demo_beside_files)
foreach(standin IN LISTS _demo_beside)
  if(NOT TARGET ${standin})
    message(FATAL_ERROR "cmake/DemoBuild.cmake: the stand-in ${standin} of the demo's program folder is no target")
  endif()
  list(APPEND _demo_beside_files $<TARGET_FILE:${standin}>)
endforeach()
velmora_stamped_target(demo_stage ALL
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VELMORA_DEMO_STAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELMORA_DEMO_STAGE}/program/x64 ${VELMORA_DEMO_STAGE}/program/x86
          ${VELMORA_DEMO_STAGE}/system32
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_demo_beside_files} ${VELMORA_7Z_EXE} ${VELMORA_DEMO_STAGE}/program/
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:winpe_program> ${VELMORA_DEMO_STAGE}/program/x64/
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:winpe_program> ${VELMORA_DEMO_STAGE}/program/x86/
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:fmifs> $<TARGET_FILE:winebrowser>
          ${VELMORA_DEMO_STAGE}/system32/
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${VELMORA_TOOLS_DIR} ${VELMORA_DEMO_STAGE}/system32
  DEPENDS ${_demo_beside} ${VELMORA_7Z_EXE} winpe_program fmifs winebrowser ${VELMORA_TOOL_TARGETS}
  VERBATIM)
add_dependencies(QMVelmoraReNewDemo demo_stage)
