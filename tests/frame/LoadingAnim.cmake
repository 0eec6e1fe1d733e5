# The loading helper tests run the real stand-in beside the test program, and
# two misbehaving helpers for the greeting rules.
add_dependencies(frame_tests ZiZedirUvuzira)
add_custom_command(TARGET frame_tests POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:ZiZedirUvuzira> ${CMAKE_BINARY_DIR}/tests/bin/)
foreach(mode split extra)
  add_executable(fake_loading_${mode} WIN32 ${CMAKE_CURRENT_SOURCE_DIR}/tools/FakeLoadingHelper.cpp)
  target_compile_definitions(fake_loading_${mode} PRIVATE FAKE_MODE_${mode})
  target_link_options(fake_loading_${mode} PRIVATE -municode)
  target_link_libraries(fake_loading_${mode} PRIVATE shell32)
  set_target_properties(fake_loading_${mode} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  add_dependencies(frame_tests fake_loading_${mode})
endforeach()
