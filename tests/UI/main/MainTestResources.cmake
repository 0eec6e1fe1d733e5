# The test program carries the program's resources (velmora_res), the icon
# the layouts name, the test aids of the UI kit's tests and the PNG renderer.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/main_test.rc.in ${CMAKE_CURRENT_BINARY_DIR}/main_test.rc @ONLY)
target_sources(ui_main_tests PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/main_test.rc
  ${CMAKE_SOURCE_DIR}/tests/platform/soui/RenderToPng.cpp
  ${CMAKE_SOURCE_DIR}/tests/uikit/TestWindows.cpp)
