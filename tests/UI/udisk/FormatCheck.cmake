# The format dialog's disks checked from Linux: FormatFromLinux.* runs only
# through format_check.sh, which runs the host bridge (root, loop devices and
# FUSE needed) and reads the images afterwards. Two entries, so that neither
# runs for minutes: the disk made with a big image (its NTFS format takes
# about a minute) and the rest.
add_dependencies(ui_udisk_tests fmifs)
foreach(_part big rest)
  # In a Wine session of its own: the disks' letters are drives of that prefix.
  add_test(NAME ui_udisk_format_check_${_part}
    COMMAND ${VELMORA_OWN_SESSION} ${CMAKE_CURRENT_BINARY_DIR}/format_check_${_part}_session --
            bash ${CMAKE_CURRENT_SOURCE_DIR}/format_check.sh ${VELMORA_RUN_GTEST}
            $<TARGET_FILE:ui_udisk_tests> ${CMAKE_CURRENT_BINARY_DIR}/format_check/${_part} ${_part})
  set_tests_properties(ui_udisk_format_check_${_part} PROPERTIES TIMEOUT 900
    FIXTURES_REQUIRED "fmifs_installed;format_check_cleanup")
endforeach()
# Whatever a killed run left mounted goes after it.
add_test(NAME ui_udisk_format_check_cleanup
  COMMAND bash -c "for s in '${CMAKE_CURRENT_BINARY_DIR}'/format_check/*/bridge; do [ -d \"$s\" ] && bash '${CMAKE_SOURCE_DIR}/testworld/hostbridge/bridge-cleanup.sh' \"$s\"; done; true")
set_tests_properties(ui_udisk_format_check_cleanup PROPERTIES FIXTURES_CLEANUP format_check_cleanup)
set_property(TEST ui_udisk_tests APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=-FormatFromLinux.*")
