# The USB pages run on the main-window tests' toolkit application with the
# program's resources and a test host layout, and render with the toolkit's
# PNG writer.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/udisk_test.rc.in ${CMAKE_CURRENT_BINARY_DIR}/udisk_test.rc @ONLY)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/udisk_test.rc PROPERTIES
  OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/tests/data/udisk/test_udisk_container.xml")
target_sources(ui_udisk_tests PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/udisk_test.rc
  ${CMAKE_SOURCE_DIR}/tests/UI/main/MainTestApp.cpp
  ${CMAKE_SOURCE_DIR}/tests/shipped/soui/RenderToPng.cpp
  ${CMAKE_SOURCE_DIR}/tests/uikit/TestWindows.cpp)
target_link_libraries(ui_udisk_tests PRIVATE ui_main)
