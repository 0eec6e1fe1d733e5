# Layouts and menus of the control tests, as a second resource script.
set(SOUI_DATA ${CMAKE_SOURCE_DIR}/tests/data/soui)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/soui_misc_test.rc.in ${CMAKE_CURRENT_BINARY_DIR}/soui_misc_test.rc @ONLY)
target_sources(soui_tests PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/soui_misc_test.rc)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/soui_misc_test.rc PROPERTIES
  OBJECT_DEPENDS "${SOUI_DATA}/misc/misc_page.xml;${SOUI_DATA}/misc/menu_main.xml;${SOUI_DATA}/sys_skin.xml")
