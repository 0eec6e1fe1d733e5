# A second test program, for a PC on Windows 7: the prefix reports Windows 7
# to this program's name only (it writes its own AppDefaults key on its first
# start and runs itself again), so the one-partition layout of a boot disk
# made there can be tested beside the other tests.
velmora_test(udisk_win7_tests TIMEOUT 600 WRAP ${VELMORA_OWN_SESSION} ${CMAKE_CURRENT_BINARY_DIR}/win7_session --
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/win7/Win7HostTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/win7/RunAsWindows7.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/UDiskFixture.cpp
          ${CMAKE_CURRENT_BINARY_DIR}/udisk_test.rc
          ${CMAKE_SOURCE_DIR}/tests/UI/main/MainTestApp.cpp
          ${CMAKE_SOURCE_DIR}/tests/shipped/soui/RenderToPng.cpp
          ${CMAKE_SOURCE_DIR}/tests/uikit/TestWindows.cpp
  DEPS ui_udisk ui_main diskimage velmora_res)
add_dependencies(udisk_win7_tests net_test_runtime ui_main_runtime fmifs)
set_property(TEST udisk_win7_tests APPEND PROPERTY FIXTURES_REQUIRED fmifs_installed)
target_sources(udisk_win7_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/win7/Win7RealDrivesTest.cpp)
# The plain run has no host bridge: the real-drive tests run only through the
# script, which checks the images from Linux afterwards (root, loop devices
# and FUSE needed).
set_property(TEST udisk_win7_tests APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=-Win7RealDrives.*")
add_test(NAME udisk_win7_real_drives
  COMMAND ${VELMORA_OWN_SESSION} ${CMAKE_CURRENT_BINARY_DIR}/win7_real_drives_session --
          bash ${CMAKE_CURRENT_SOURCE_DIR}/win7_real_drives.sh ${VELMORA_RUN_GTEST}
          $<TARGET_FILE:udisk_win7_tests> ${CMAKE_CURRENT_BINARY_DIR}/win7_real_drives)
set_tests_properties(udisk_win7_real_drives PROPERTIES TIMEOUT 600
  FIXTURES_REQUIRED "fmifs_installed;win7_real_drives_cleanup")
# Whatever a killed run left mounted goes after it.
add_test(NAME udisk_win7_real_drives_cleanup
  COMMAND bash ${CMAKE_SOURCE_DIR}/testworld/hostbridge/bridge-cleanup.sh
          ${CMAKE_CURRENT_BINARY_DIR}/win7_real_drives/bridge)
set_tests_properties(udisk_win7_real_drives_cleanup PROPERTIES FIXTURES_CLEANUP win7_real_drives_cleanup)
# Pages it opens go to the desktop shell's stand-in.
velmora_test_desktop_shell(udisk_win7_tests)
