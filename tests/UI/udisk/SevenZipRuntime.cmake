# The 7-Zip runner starts the cross-built 7z.exe found beside the test program.
add_custom_command(TARGET ui_udisk_tests POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VELMORA_7Z_EXE} ${CMAKE_BINARY_DIR}/tests/bin/7z.exe)
