# The updater stand-in's tests' build beside the test program; each test
# copies it into its own program folder.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/tests/bin/VoZedeviDo.exe
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:VoZedeviDo_test> ${CMAKE_BINARY_DIR}/tests/bin/VoZedeviDo.exe
  DEPENDS VoZedeviDo_test)
add_custom_target(app_updater_standin DEPENDS ${CMAKE_BINARY_DIR}/tests/bin/VoZedeviDo.exe)
add_dependencies(app_tests app_updater_standin)
