# The boot-menu dialog's tests run the window on the UI kit's test
# application: the program's resources, the UI kit's test aids and a UI
# definition with the test font.
set(UIKIT_TEST_DATA ${CMAKE_SOURCE_DIR}/tests/data/uikit)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/bll_test.rc.in ${CMAKE_CURRENT_BINARY_DIR}/bll_test.rc @ONLY)
target_sources(bll_tests PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/bll_test.rc
  ${CMAKE_SOURCE_DIR}/tests/uikit/UiKitTestApp.cpp
  ${CMAKE_SOURCE_DIR}/tests/uikit/TestWindows.cpp
  ${CMAKE_SOURCE_DIR}/tests/platform/soui/RenderToPng.cpp)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/bll_test.rc PROPERTIES OBJECT_DEPENDS "${UIKIT_TEST_DATA}/uidef.xml")
