# The disk engine's tests run on disk-image files: link the image world.
target_link_libraries(disk_tests PRIVATE diskimage)

# Layouts made by sfdisk and fdisk on the host, read through the engine under
# Wine, and layouts the engine writes, read back by the tools.
add_test(NAME disk_layout_from_tools
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/layout_from_tools.sh ${VELMORA_RUN_GTEST}
          $<TARGET_FILE:disk_tests> ${CMAKE_CURRENT_BINARY_DIR}/layout_from_tools)
set_tests_properties(disk_layout_from_tools PROPERTIES TIMEOUT 300)
