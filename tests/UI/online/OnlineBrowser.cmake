# The recording browser (winebrowser.exe) beside the test program; the link
# tests copy it into the prefix's system folder.
velmora_stamped_target(ui_online_browser_runtime
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:winebrowser> ${CMAKE_BINARY_DIR}/tests/bin/
  DEPENDS winebrowser)
add_dependencies(ui_online_tests ui_online_browser_runtime)
