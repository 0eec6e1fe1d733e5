# The stand-ins of the Windows tools go into the test prefix's system folder
# (where the program looks for bcdedit, dism and the others), and into a
# folder that the prefix maps as drive X:, laid out like WinPE's system drive
# (X:\Windows\System32, with a cmd.exe), before the boot-deployment tests run.
# Direct runs of bll_tests need one ctest run first.
add_dependencies(bll_tests testworld_tools winpe_program)
set(_prefix $ENV{VELMORA_WINEPREFIX})
if(NOT _prefix)
  set(_prefix ${CMAKE_BINARY_DIR}/wineprefix)
endif()
add_test(NAME bll_install_tools
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install_tools.sh ${_prefix} ${VELMORA_TOOLS_DIR}
          ${CMAKE_BINARY_DIR}/tests/bll-x ${CMAKE_BINARY_DIR}/bin/winpe/x64)
# Mapping X: changes the prefix's drives: it holds prefix_drives.
set_tests_properties(bll_install_tools PROPERTIES FIXTURES_SETUP bll_tools_installed RESOURCE_LOCK prefix_drives)
set_property(TEST bll_tests APPEND PROPERTY FIXTURES_REQUIRED bll_tools_installed)

# A WIM made on the host, mounted, changed and committed by the runners
# under Wine, then listed by wimlib-imagex on the host.
add_test(NAME bll_wim_commit
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/wim_commit.sh ${VELMORA_RUN_GTEST}
          $<TARGET_FILE:bll_tests> ${CMAKE_CURRENT_BINARY_DIR}/wim_commit)
set_tests_properties(bll_wim_commit PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED bll_tools_installed)
# The online environment test takes bcdedit.exe out of the system folder for
# a moment: the boot-deployment tests run bcdedit and wait for it.
set_property(TEST bll_tests APPEND PROPERTY RESOURCE_LOCK system_tools)
# The mounts of real images run only through wim_commit.sh above.
set_property(TEST bll_tests APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=-DismWim.*")
