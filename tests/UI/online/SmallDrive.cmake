# The image fallback onto a small real drive of the image world (the host
# bridge; needs root, loop devices and FUSE and fails with the reason without
# them). The main run skips these tests.
add_test(NAME ui_online_small_drive
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/small_drive.sh ${VELMORA_RUN_GTEST}
          $<TARGET_FILE:ui_online_tests> ${CMAKE_CURRENT_BINARY_DIR}/small_drive)
velmora_uses_api_server(ui_online_small_drive)
set_tests_properties(ui_online_small_drive PROPERTIES TIMEOUT 300 RESOURCE_LOCK download_sdk)
add_test(NAME ui_online_small_drive_cleanup
  COMMAND bash ${CMAKE_SOURCE_DIR}/testworld/demoworld/cleanup.sh ${CMAKE_CURRENT_BINARY_DIR}/small_drive/bridge)
set_tests_properties(ui_online_small_drive_cleanup PROPERTIES FIXTURES_CLEANUP ui_online_small_drive_cleanup
  RESOURCE_LOCK prefix_drives)
set_property(TEST ui_online_small_drive APPEND PROPERTY FIXTURES_REQUIRED ui_online_small_drive_cleanup)
# Its small drive is a drive of the shared prefix while it runs.
set_property(TEST ui_online_small_drive APPEND PROPERTY RESOURCE_LOCK prefix_drives)
