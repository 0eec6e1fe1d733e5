# The recording browser (winebrowser.exe) beside the test program; the link
# tests copy it into the prefix's system folder.
add_dependencies(ui_udisk_tests winebrowser)
add_custom_command(TARGET ui_udisk_tests POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:winebrowser> ${CMAKE_BINARY_DIR}/tests/bin/)
