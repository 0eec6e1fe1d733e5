# The test program carries the program's resources (velmora_res), the icon
# the layouts name, the test aids of the UI kit's tests and the PNG renderer.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/main_test.rc.in ${CMAKE_CURRENT_BINARY_DIR}/main_test.rc @ONLY)
target_sources(ui_main_tests PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/main_test.rc
  ${CMAKE_SOURCE_DIR}/tests/shipped/soui/RenderToPng.cpp
  ${CMAKE_SOURCE_DIR}/tests/uikit/TestWindows.cpp)
# dk.dll and its key beside the program (the main window links the download SDK).
add_dependencies(ui_main_tests net_test_runtime)

# The cache cleaning maps R: and S: for the program's run (the wrapper in
# CMakeLists.txt) and looks at every fixed drive of the prefix: it holds
# prefix_drives. A run killed at its time-out leaves its letters behind: the
# clean-up removes them.
set_property(TEST ui_main_tests APPEND PROPERTY RESOURCE_LOCK prefix_drives)
add_test(NAME ui_main_drives_cleanup
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/support/with_drives.sh --remove ${CMAKE_BINARY_DIR}/wineprefix
          ${CMAKE_CURRENT_BINARY_DIR}/drives r s)
set_tests_properties(ui_main_drives_cleanup PROPERTIES FIXTURES_CLEANUP ui_main_drives RESOURCE_LOCK prefix_drives)

# The confirmation dialog's BitLocker drives are disk images.
target_link_libraries(ui_main_tests PRIVATE diskimage)

# The reinstall-result dialog's advertisement runs in our web engine (node.dll
# beside the program) and loads from the API stand-in; opened pages go to the
# recording browser.
add_dependencies(ui_main_tests uikit_web_runtime)
target_sources(ui_main_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/uikit/WebTestEngine.cpp
  ${CMAKE_SOURCE_DIR}/tests/net/NetTestServer.cpp)
target_link_libraries(ui_main_tests PRIVATE ws2_32)
velmora_uses_api_server(ui_main_tests)
set_property(TEST ui_main_tests APPEND PROPERTY FIXTURES_REQUIRED ui_main_drives)

# Building the window builds the caption and bottom bars, the account session
# and the web views: every library they load sits beside the test program
# (a missing one shows a box that nobody answers; the tests check them first),
# the tests' builds as the promotion tests put them there.
velmora_stamped_target(ui_main_runtime
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:accountmod> $<TARGET_FILE:promodeck_test>
          $<TARGET_FILE:tvhotplug_test> $<TARGET_FILE:node_test> $<TARGET_FILE:dk_test> ${CMAKE_SOURCE_DIR}/tests/data/dl/dk.ini
          ${CMAKE_BINARY_DIR}/tests/bin/
  DEPENDS accountmod promodeck_test tvhotplug_test node_test dk_test ${CMAKE_SOURCE_DIR}/tests/data/dl/dk.ini)
add_dependencies(ui_main_tests ui_main_runtime)
velmora_test_reads_service_ini(ui_main_tests)
