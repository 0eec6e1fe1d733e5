# The page's tests run the UI kit's test application with the program's
# resources and a host layout of their own, and render with the toolkit's PNG writer.
set(UIKIT_TEST_DATA ${CMAKE_SOURCE_DIR}/tests/data/uikit)
set(TOOLBOX_TEST_DATA ${CMAKE_SOURCE_DIR}/tests/data/toolbox)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/toolbox_test.rc.in ${CMAKE_CURRENT_BINARY_DIR}/toolbox_test.rc @ONLY)
target_sources(ui_toolbox_tests PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/toolbox_test.rc
  ${CMAKE_SOURCE_DIR}/tests/uikit/UiKitTestApp.cpp ${CMAKE_SOURCE_DIR}/tests/uikit/TestWindows.cpp
  ${CMAKE_SOURCE_DIR}/tests/shipped/soui/RenderToPng.cpp)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/toolbox_test.rc PROPERTIES OBJECT_DEPENDS
  "${UIKIT_TEST_DATA}/uidef.xml;${TOOLBOX_TEST_DATA}/test_toolbox_host.xml")
# The recording browser beside the program; the page tests copy it into the
# prefix's system folder.
add_custom_command(TARGET ui_toolbox_tests POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:winebrowser> ${CMAKE_BINARY_DIR}/tests/bin/)
add_dependencies(ui_toolbox_tests winebrowser)
