# The crash reports come from a program that crashes on purpose, with the
# crash helper stand-in beside it; the reports go to the API stand-in.
add_executable(app_crash_child ${CMAKE_CURRENT_SOURCE_DIR}/crashchild/main.cpp)
target_link_libraries(app_crash_child PRIVATE appframe)
target_link_options(app_crash_child PRIVATE -municode)
set_target_properties(app_crash_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/tests/bin/dumpwarden.dll
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:dumpwarden> ${CMAKE_BINARY_DIR}/tests/bin/dumpwarden.dll
  DEPENDS dumpwarden)
add_custom_target(app_crash_helper DEPENDS ${CMAKE_BINARY_DIR}/tests/bin/dumpwarden.dll)
add_dependencies(app_tests app_crash_child app_crash_helper)
target_sources(app_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/net/NetTestServer.cpp)
velmora_uses_api_server(app_tests)
