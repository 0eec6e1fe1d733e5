# The online download page's tests drive the API stand-in (resources, driver
# lists, download reports, the image through dk.dll), the bcdedit and dism
# stand-ins in the prefix's system folder, the real 7-Zip and the WinPE
# program stand-in; the page itself is shown on the UI kit's test application.
set(UIKIT_TEST_DATA ${CMAKE_SOURCE_DIR}/tests/data/uikit)
configure_file(${CMAKE_SOURCE_DIR}/tests/uikit/uikit_test.rc.in ${CMAKE_CURRENT_BINARY_DIR}/ui_online_test.rc @ONLY)
target_sources(ui_online_tests PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/ui_online_test.rc
  ${CMAKE_SOURCE_DIR}/tests/uikit/UiKitTestApp.cpp ${CMAKE_SOURCE_DIR}/tests/uikit/TestWindows.cpp
  ${CMAKE_SOURCE_DIR}/tests/platform/soui/RenderToPng.cpp
  ${CMAKE_SOURCE_DIR}/tests/net/NetTestServer.cpp ${CMAKE_SOURCE_DIR}/tests/net/NetTestUtil.cpp)
target_link_libraries(ui_online_tests PRIVATE ws2_32 crypt32)
target_compile_definitions(ui_online_tests PRIVATE
  VELMORA_HOST_7Z="${VELMORA_7Z_EXE}"
  VELMORA_HOST_WINPE_PROGRAM="${CMAKE_BINARY_DIR}/bin/winpe/x64/QMDuvEzoduPE.exe")
add_dependencies(ui_online_tests net_test_runtime platform_tools winpe_program)
velmora_uses_api_server(ui_online_tests)
set_tests_properties(ui_online_tests PROPERTIES RESOURCE_LOCK download_sdk
  FIXTURES_REQUIRED "apiserver;bll_tools_installed")
set(ONLINE_TEST_DATA ${CMAKE_SOURCE_DIR}/tests/data/online)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/ui_online_extra.rc.in ${CMAKE_CURRENT_BINARY_DIR}/ui_online_extra.rc @ONLY)
target_sources(ui_online_tests PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/ui_online_extra.rc)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/ui_online_extra.rc PROPERTIES
  OBJECT_DEPENDS "${ONLINE_TEST_DATA}/test_online_host.xml")
# The customised WinPE images, listed and decoded on the host.
add_test(NAME ui_online_wim_check
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/wim_check.sh ${CMAKE_BINARY_DIR}/wine-exec.sh
          $<TARGET_FILE:ui_online_tests> ${CMAKE_CURRENT_BINARY_DIR}/wim_check)
velmora_uses_api_server(ui_online_wim_check)
set_tests_properties(ui_online_wim_check PROPERTIES TIMEOUT 300 RESOURCE_LOCK download_sdk
  FIXTURES_REQUIRED "apiserver;bll_tools_installed")
