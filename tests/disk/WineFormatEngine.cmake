# The image machine's format engine (platform/fmifs) goes into the test
# prefix's system folder, where the engine loads fmifs.dll from, before the
# disk tests run. Direct runs of disk_tests need one ctest run first.
if(TARGET disk_tests AND TARGET fmifs)
  add_dependencies(disk_tests fmifs)
  set(_prefix $ENV{VELMORA_WINEPREFIX})
  if(NOT _prefix)
    set(_prefix ${CMAKE_BINARY_DIR}/wineprefix)
  endif()
  add_test(NAME disk_install_fmifs
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:fmifs>
            ${_prefix}/drive_c/windows/system32/fmifs.dll)
  set_tests_properties(disk_install_fmifs PROPERTIES FIXTURES_SETUP fmifs_installed)
  foreach(t disk_tests disk_tools_check disk_layout_from_tools)
    if(TEST ${t})
      set_tests_properties(${t} PROPERTIES FIXTURES_REQUIRED fmifs_installed)
    endif()
  endforeach()
endif()
