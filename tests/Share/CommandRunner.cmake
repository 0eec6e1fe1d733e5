# The command runner and child-process tests drive real Windows programs: a
# small tool of known behaviour and the cross-built 7-Zip, both beside the test program.
# The tool (testworld/runnertool) is built into the test programs' folder.
add_dependencies(share_tests runner_tool)
add_custom_command(TARGET share_tests POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VELMORA_7Z_EXE} ${CMAKE_BINARY_DIR}/tests/bin/7z.exe)
