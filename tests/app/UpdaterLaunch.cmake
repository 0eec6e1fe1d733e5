# The updater stand-in beside the test program; each test copies it into its
# own program folder.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/tests/bin/VoZedeviDo.exe
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:VoZedeviDo> ${CMAKE_BINARY_DIR}/tests/bin/VoZedeviDo.exe
  DEPENDS VoZedeviDo)
add_custom_target(app_updater_standin DEPENDS ${CMAKE_BINARY_DIR}/tests/bin/VoZedeviDo.exe)
add_dependencies(app_tests app_updater_standin)
