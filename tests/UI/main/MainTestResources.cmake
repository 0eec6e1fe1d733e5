# The test program carries the program's resources (velmora_res), the icon
# the layouts name, the test aids of the UI kit's tests and the PNG renderer.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/main_test.rc.in ${CMAKE_CURRENT_BINARY_DIR}/main_test.rc @ONLY)
target_sources(ui_main_tests PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/main_test.rc
  ${CMAKE_SOURCE_DIR}/tests/platform/soui/RenderToPng.cpp
  ${CMAKE_SOURCE_DIR}/tests/uikit/TestWindows.cpp)
# dk.dll and its key beside the program (the main window links the download SDK).
add_dependencies(ui_main_tests net_test_runtime)

# The cache cleaning runs on two drive letters mapped to host folders.
set(_drives ${CMAKE_CURRENT_BINARY_DIR}/drives)
add_test(NAME ui_main_map_drives
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/map_drives.sh setup ${CMAKE_BINARY_DIR}/wineprefix ${_drives})
add_test(NAME ui_main_unmap_drives
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/map_drives.sh cleanup ${CMAKE_BINARY_DIR}/wineprefix ${_drives})
set_tests_properties(ui_main_map_drives PROPERTIES FIXTURES_SETUP ui_main_drives)
set_tests_properties(ui_main_unmap_drives PROPERTIES FIXTURES_CLEANUP ui_main_drives)

# The confirmation dialog's BitLocker drives are disk images.
target_link_libraries(ui_main_tests PRIVATE diskimage)

# The reinstall-result dialog's advertisement runs in our web engine (node.dll
# beside the program) and loads from the API stand-in; opened pages go to the
# recording browser.
if(TARGET uikit_web_runtime)
  add_dependencies(ui_main_tests uikit_web_runtime)
endif()
target_sources(ui_main_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/uikit/WebTestEngine.cpp
  ${CMAKE_SOURCE_DIR}/tests/net/NetTestServer.cpp)
target_link_libraries(ui_main_tests PRIVATE ws2_32)
velmora_uses_api_server(ui_main_tests)
set_property(TEST ui_main_tests APPEND PROPERTY FIXTURES_REQUIRED ui_main_drives)
