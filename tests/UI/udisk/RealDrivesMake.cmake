# The make command on real drives: the plain run has no host bridge, so these
# tests run only through the script, which checks the images from Linux
# afterwards (root, loop devices and FUSE needed).
set_property(TEST ui_udisk_tests APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=-UDiskRealDrives.*")
add_test(NAME udisk_real_drives_make
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/real_drives_make.sh ${CMAKE_BINARY_DIR}/wine-exec.sh
          $<TARGET_FILE:ui_udisk_tests> ${CMAKE_CURRENT_BINARY_DIR}/real_drives_make)
set_tests_properties(udisk_real_drives_make PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE
  FIXTURES_REQUIRED "fmifs_installed;bll_tools_installed")
