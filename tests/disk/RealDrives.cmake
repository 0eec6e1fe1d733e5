# Real drives of the image world: the host bridge's own checks from Linux,
# and the Wine side through the bridge, read back from Linux. Both need root,
# loop devices and FUSE and fail with the reason without them.
add_test(NAME disk_hostbridge
  COMMAND python3 -B ${CMAKE_CURRENT_SOURCE_DIR}/hostbridge_test.py ${CMAKE_CURRENT_BINARY_DIR}/hostbridge)
set_tests_properties(disk_hostbridge PROPERTIES TIMEOUT 600)
add_test(NAME disk_real_drives
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/real_drives.sh ${VELMORA_RUN_GTEST}
          $<TARGET_FILE:disk_tests> ${CMAKE_CURRENT_BINARY_DIR}/real_drives)
set_tests_properties(disk_real_drives PROPERTIES TIMEOUT 600 FIXTURES_REQUIRED "fmifs_installed;real_drives_cleanup")
# Whatever a killed run left mounted goes after the runs.
add_test(NAME disk_real_drives_cleanup
  COMMAND bash -c "for s in '${CMAKE_CURRENT_BINARY_DIR}'/real_drives/bridge '${CMAKE_CURRENT_BINARY_DIR}'/hostbridge/*/bridge; do bash '${CMAKE_SOURCE_DIR}/testworld/hostbridge/bridge-cleanup.sh' \"$s\"; done")
set_tests_properties(disk_real_drives_cleanup PROPERTIES FIXTURES_CLEANUP real_drives_cleanup
  RESOURCE_LOCK prefix_drives)
set_property(TEST disk_hostbridge APPEND PROPERTY FIXTURES_REQUIRED real_drives_cleanup)
# The plain run of the disk tests has no bridge: the real-drive tests run only
# above, and the cases that read what Linux tools made only through their
# scripts (ToolsCheck.cmake, DiskImage.cmake).
set_property(TEST disk_tests APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=-RealDrives*:ToolsCheck.*:LayoutFromTools.*")
# Its letters are drives of the shared prefix while it runs: the tests that
# list or clean the prefix's fixed drives must not see them.
set_property(TEST disk_real_drives APPEND PROPERTY RESOURCE_LOCK prefix_drives)
