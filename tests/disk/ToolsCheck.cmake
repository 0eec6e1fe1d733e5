# Images the engine writes, checked by the Linux tools (see tools_check.sh).
add_test(NAME disk_tools_check
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tools_check.sh ${VELMORA_RUN_GTEST}
          $<TARGET_FILE:disk_tests> ${CMAKE_CURRENT_BINARY_DIR}/tools_check)
set_tests_properties(disk_tools_check PROPERTIES TIMEOUT 600)
