# The image machine's format engine (testworld/fmifs) goes into the test
# prefix's system folder, where the engine loads fmifs.dll from, before the
# disk tests run. Direct runs of disk_tests need one ctest run first.
add_dependencies(disk_tests fmifs)
set(_prefix $ENV{VELMORA_WINEPREFIX})
if(NOT _prefix)
  set(_prefix ${CMAKE_BINARY_DIR}/wineprefix)
endif()
add_test(NAME disk_install_fmifs
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:fmifs>
          ${_prefix}/drive_c/windows/system32/fmifs.dll)
set_tests_properties(disk_install_fmifs PROPERTIES FIXTURES_SETUP fmifs_installed)
# The tests set up beside this file (included in name order, so before it).
set_property(TEST disk_tests disk_tools_check disk_layout_from_tools APPEND PROPERTY FIXTURES_REQUIRED fmifs_installed)
