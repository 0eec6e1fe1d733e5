# The online pages run on the UI kit's test application with the program's
# resources and a few test layouts, render with the toolkit's PNG writer, put
# their system disks into the disk engine's image world and drive our web
# engine (node.dll beside the test program) with a fixture page.
set(UIKIT_TEST_DATA ${CMAKE_SOURCE_DIR}/tests/data/uikit)
set(ONLINE_TEST_DATA ${CMAKE_SOURCE_DIR}/tests/data/online)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/ui_online_test.rc.in ${CMAKE_CURRENT_BINARY_DIR}/ui_online_test.rc @ONLY)
file(GLOB _online_test_data ${ONLINE_TEST_DATA}/*.xml)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/ui_online_test.rc PROPERTIES
  OBJECT_DEPENDS "${UIKIT_TEST_DATA}/uidef.xml;${_online_test_data}")
target_sources(ui_online_tests PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/ui_online_test.rc
  ${CMAKE_SOURCE_DIR}/tests/uikit/UiKitTestApp.cpp ${CMAKE_SOURCE_DIR}/tests/uikit/TestWindows.cpp
  ${CMAKE_SOURCE_DIR}/tests/uikit/WebTestEngine.cpp ${CMAKE_SOURCE_DIR}/tests/shipped/soui/RenderToPng.cpp
  ${CMAKE_SOURCE_DIR}/tests/net/NetTestServer.cpp ${CMAKE_SOURCE_DIR}/tests/net/NetTestUtil.cpp)
target_link_libraries(ui_online_tests PRIVATE ws2_32)
velmora_stamped_target(ui_online_web_runtime
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:node_test> ${CMAKE_BINARY_DIR}/tests/bin/
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tests/bin/html
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ONLINE_TEST_DATA}/html/index.html ${CMAKE_BINARY_DIR}/tests/bin/html/
  DEPENDS node_test ${ONLINE_TEST_DATA}/html/index.html)
add_dependencies(ui_online_tests ui_online_web_runtime)
# The image chooser asks the API stand-in for the catalogue and switches its
# recorded answers for its own requests only; the WinPE preparation's tests
# switch the driver list's answer for every client, so the programs that read
# that list take turns.
velmora_uses_api_server(ui_online_tests)
set_property(TEST ui_online_tests APPEND PROPERTY RESOURCE_LOCK api_catalogue_variants)
# The start-reinstall page runs the tool stand-ins of the prefix's system folder.
add_dependencies(ui_online_tests testworld_tools)
set_property(TEST ui_online_tests APPEND PROPERTY FIXTURES_REQUIRED bll_tools_installed)
