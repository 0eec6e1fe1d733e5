# The download page's tests also drive the API stand-in (resources, driver
# lists, download reports, the image through dk.dll), the bcdedit and dism
# stand-ins in the prefix's system folder, the real 7-Zip and the WinPE
# program stand-in.
target_link_libraries(ui_online_tests PRIVATE crypt32)
target_compile_definitions(ui_online_tests PRIVATE
  VELMORA_HOST_7Z="${VELMORA_7Z_EXE}"
  VELMORA_HOST_WINPE_PROGRAM="${CMAKE_BINARY_DIR}/bin/winpe/x64/QMDuvEzoduPE.exe")
add_dependencies(ui_online_tests net_test_runtime platform_tools winpe_program)
velmora_uses_api_server(ui_online_tests)
set_property(TEST ui_online_tests APPEND PROPERTY FIXTURES_REQUIRED bll_tools_installed)
# Only the download tests start the download SDK, whose task database and
# configuration the prefix's programs share: they run as a test of their own,
# ui_online_download_tests, that holds download_sdk, and the rest of the program
# (ui_online_tests) runs beside the other download SDK tests. The same filter
# picks and leaves out the download suites, so every case runs exactly once.
# The download tests map no drive letter; they drive the bcdedit and dism
# stand-ins and the API stand-in's catalogue like the rest of the program.
set(_online_download_suites
  "DownloadPage*:DownloadTaskTest.*:*DownloadFailureTest.*:ImageDownloadTest.*:*ImageFallback*:FallbackPanelsTest.*:TutorialLinkTest.*:SmallDrive.*")
# The WinPE preparation and the start-reinstall queue, the longest of the
# rest, run as ui_online_preparation_tests: the same drives, locks and
# fixtures as ui_online_tests (WorkDrives.cmake, OnlinePages.cmake), only so
# that neither program runs for minutes.
set(_online_preparation_suites "WinPePreparationTest.*:*PreparationStopTest.*:StartRenewQueueTest.*")
set_property(TEST ui_online_tests APPEND PROPERTY ENVIRONMENT
  "GTEST_FILTER=-${_online_download_suites}:${_online_preparation_suites}")
add_test(NAME ui_online_preparation_tests
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/support/with_drives.sh ${CMAKE_BINARY_DIR}/wineprefix
          ${CMAKE_CURRENT_BINARY_DIR}/work_drives d e --
          ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:ui_online_tests> --gtest_color=no
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
set_tests_properties(ui_online_preparation_tests PROPERTIES TIMEOUT 900
  ENVIRONMENT "VELMORA_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data;GTEST_FILTER=${_online_preparation_suites}"
  RESOURCE_LOCK "prefix_drives;system_tools;api_catalogue_variants"
  FIXTURES_REQUIRED "bll_tools_installed;ui_online_drives")
velmora_uses_api_server(ui_online_preparation_tests)
add_test(NAME ui_online_download_tests
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:ui_online_tests> --gtest_color=no
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
set_tests_properties(ui_online_download_tests PROPERTIES TIMEOUT 900
  ENVIRONMENT "VELMORA_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data;GTEST_FILTER=${_online_download_suites}"
  RESOURCE_LOCK "download_sdk;system_tools;api_catalogue_variants" FIXTURES_REQUIRED bll_tools_installed)
velmora_uses_api_server(ui_online_download_tests)
# The customised WinPE images, listed and decoded on the host.
add_test(NAME ui_online_wim_check
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/wim_check.sh ${CMAKE_BINARY_DIR}/wine-exec.sh
          $<TARGET_FILE:ui_online_tests> ${CMAKE_CURRENT_BINARY_DIR}/wim_check)
velmora_uses_api_server(ui_online_wim_check)
set_property(TEST ui_online_wim_check APPEND PROPERTY FIXTURES_REQUIRED bll_tools_installed)
set_tests_properties(ui_online_wim_check PROPERTIES TIMEOUT 300 RESOURCE_LOCK download_sdk)
