# The test program carries its layouts and images as Windows resources, like
# the product does.
set(SOUI_DATA ${CMAKE_SOURCE_DIR}/tests/data/soui)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/soui_test.rc.in ${CMAKE_CURRENT_BINARY_DIR}/soui_test.rc @ONLY)
target_sources(soui_tests PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/soui_test.rc)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/soui_test.rc PROPERTIES
  OBJECT_DEPENDS "${SOUI_DATA}/anim.gif;${SOUI_DATA}/sys_skin.xml;${SOUI_DATA}/layout_plain.xml;${SOUI_DATA}/uidef.xml;${SOUI_DATA}/layout_pos.xml;${SOUI_DATA}/dlg_sample.xml;${SOUI_DATA}/themestyle.xml;${SOUI_DATA}/dots.png")
