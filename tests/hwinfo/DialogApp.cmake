# The tests of the hardware dialog (UI/common) over these facts run the UI
# kit's test application (its UI definition and the program's resources) and
# render with the toolkit's PNG writer.
set(UIKIT_TEST_DATA ${CMAKE_SOURCE_DIR}/tests/data/uikit)
configure_file(${CMAKE_SOURCE_DIR}/tests/uikit/uikit_test.rc.in ${CMAKE_CURRENT_BINARY_DIR}/hwinfo_test.rc @ONLY)
target_sources(hwinfo_tests PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/hwinfo_test.rc
  ${CMAKE_SOURCE_DIR}/tests/uikit/UiKitTestApp.cpp ${CMAKE_SOURCE_DIR}/tests/uikit/TestWindows.cpp
  ${CMAKE_SOURCE_DIR}/tests/shipped/soui/RenderToPng.cpp)
