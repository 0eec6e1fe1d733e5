# The test program carries the program's resources (velmora_res) plus a UI
# definition and a few layouts of its own.
set(UIKIT_TEST_DATA ${CMAKE_SOURCE_DIR}/tests/data/uikit)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/uikit_test.rc.in ${CMAKE_CURRENT_BINARY_DIR}/uikit_test.rc @ONLY)
target_sources(uikit_tests PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/uikit_test.rc
  ${CMAKE_SOURCE_DIR}/tests/shipped/soui/RenderToPng.cpp)
file(GLOB _uikit_test_data ${UIKIT_TEST_DATA}/*)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/uikit_test.rc PROPERTIES OBJECT_DEPENDS "${_uikit_test_data}")
