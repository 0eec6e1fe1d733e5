# The download page's tests also drive the API stand-in (resources, driver
# lists, download reports, the image through dk.dll), the bcdedit and dism
# stand-ins in the prefix's system folder, the real 7-Zip and the WinPE
# program stand-in.
target_link_libraries(ui_online_tests PRIVATE crypt32)
target_compile_definitions(ui_online_tests PRIVATE
  VELMORA_HOST_7Z="${VELMORA_7Z_EXE}"
  VELMORA_HOST_WINPE_PROGRAM="${CMAKE_BINARY_DIR}/bin/winpe/x64/QMDuvEzoduPE.exe")
add_dependencies(ui_online_tests net_test_runtime testworld_tools winpe_program)
velmora_uses_api_server(ui_online_tests)
set_property(TEST ui_online_tests APPEND PROPERTY FIXTURES_REQUIRED bll_tools_installed)
set_property(TEST ui_online_tests APPEND PROPERTY RESOURCE_LOCK download_sdk)
# The customised WinPE images, listed and decoded on the host.
add_test(NAME ui_online_wim_check
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/wim_check.sh ${VELMORA_RUN_GTEST}
          $<TARGET_FILE:ui_online_tests> ${CMAKE_CURRENT_BINARY_DIR}/wim_check)
velmora_uses_api_server(ui_online_wim_check)
set_property(TEST ui_online_wim_check APPEND PROPERTY FIXTURES_REQUIRED bll_tools_installed)
set_tests_properties(ui_online_wim_check PROPERTIES TIMEOUT 300 RESOURCE_LOCK download_sdk)
