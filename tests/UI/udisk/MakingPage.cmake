# The making page runs on the UI kit's test application with the program's
# resources and a host layout of its own, and renders with the toolkit's PNG writer.
set(UIKIT_TEST_DATA ${CMAKE_SOURCE_DIR}/tests/data/uikit)
set(UDISK_TEST_DATA ${CMAKE_SOURCE_DIR}/tests/data/udisk)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/making_page_test.rc.in ${CMAKE_CURRENT_BINARY_DIR}/making_page_test.rc @ONLY)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/making_page_test.rc PROPERTIES OBJECT_DEPENDS
  "${UDISK_TEST_DATA}/test_udisk_making_host.xml")
target_sources(ui_udisk_tests PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/making_page_test.rc
  ${CMAKE_SOURCE_DIR}/tests/uikit/UiKitTestApp.cpp ${CMAKE_SOURCE_DIR}/tests/uikit/TestWindows.cpp
  ${CMAKE_SOURCE_DIR}/tests/shipped/soui/RenderToPng.cpp)
target_link_libraries(ui_udisk_tests PRIVATE velmora_res)
# The download task against the API stand-in: the network tests' server
# helpers join the program and the download SDK stand-in lies beside it.
target_sources(ui_udisk_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/net/NetTestServer.cpp
                                      ${CMAKE_SOURCE_DIR}/tests/net/NetTestUtil.cpp)
target_link_libraries(ui_udisk_tests PRIVATE ws2_32)
add_dependencies(ui_udisk_tests net_test_runtime)
velmora_uses_api_server(ui_udisk_tests)
set_property(TEST ui_udisk_tests APPEND PROPERTY RESOURCE_LOCK download_sdk)
# The making task's dism method mounts through the dism stand-in in the prefix's system folder.
add_dependencies(ui_udisk_tests testworld_tools)
set_property(TEST ui_udisk_tests APPEND PROPERTY FIXTURES_REQUIRED bll_tools_installed)
# The format dialog of the choose-disk tests formats through the image machine's fmifs.dll.
set_property(TEST ui_udisk_tests APPEND PROPERTY FIXTURES_REQUIRED fmifs_installed)
