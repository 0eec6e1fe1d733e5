# The environment test and the work area make their folders on D: and E:,
# which a fixture maps to host folders for the run. Other programs that look
# at every drive of the prefix, or remove the tool stand-ins' neighbours, wait
# for it (RESOURCE_LOCK prefix_work_drives); the test that takes bcdedit.exe
# away for a moment holds system_tools like the programs that run it.
set(_online_drives ${CMAKE_CURRENT_BINARY_DIR}/work_drives)
add_test(NAME ui_online_map_drives
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/map_work_drives.sh setup ${CMAKE_BINARY_DIR}/wineprefix ${_online_drives})
add_test(NAME ui_online_unmap_drives
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/map_work_drives.sh cleanup ${CMAKE_BINARY_DIR}/wineprefix ${_online_drives})
set_tests_properties(ui_online_map_drives PROPERTIES FIXTURES_SETUP ui_online_drives RESOURCE_LOCK prefix_work_drives)
set_tests_properties(ui_online_unmap_drives PROPERTIES FIXTURES_CLEANUP ui_online_drives RESOURCE_LOCK prefix_work_drives)
set_property(TEST ui_online_tests APPEND PROPERTY FIXTURES_REQUIRED ui_online_drives)
set_property(TEST ui_online_tests APPEND PROPERTY RESOURCE_LOCK "prefix_work_drives;system_tools")
