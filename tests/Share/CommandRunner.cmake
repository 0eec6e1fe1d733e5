# The command runner and child-process tests drive real Windows programs: a
# small tool of known behaviour and the cross-built 7-Zip, both beside the test program.
add_executable(runner_tool ${CMAKE_CURRENT_SOURCE_DIR}/tools/RunnerTool.cpp)
target_link_options(runner_tool PRIVATE -municode)
target_link_libraries(runner_tool PRIVATE shell32)
set_target_properties(runner_tool PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
add_dependencies(share_tests runner_tool)
add_custom_command(TARGET share_tests POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VELMORA_7Z_EXE} ${CMAKE_BINARY_DIR}/tests/bin/7z.exe)
