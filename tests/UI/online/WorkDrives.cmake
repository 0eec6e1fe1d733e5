# The program maps D: and E: for its run (the wrapper in CMakeLists.txt): it
# holds prefix_drives like every test that maps or looks at the prefix's
# drives; the test that takes bcdedit.exe away for a moment holds
# system_tools like the programs that run it. A run killed at its time-out
# leaves its letters behind: the clean-up removes them.
set_property(TEST ui_online_tests APPEND PROPERTY RESOURCE_LOCK "prefix_drives;system_tools")
add_test(NAME ui_online_drives_cleanup
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/support/with_drives.sh --remove ${CMAKE_BINARY_DIR}/wineprefix
          ${CMAKE_CURRENT_BINARY_DIR}/work_drives d e)
set_tests_properties(ui_online_drives_cleanup PROPERTIES FIXTURES_CLEANUP ui_online_drives RESOURCE_LOCK prefix_drives)
set_property(TEST ui_online_tests APPEND PROPERTY FIXTURES_REQUIRED ui_online_drives)
