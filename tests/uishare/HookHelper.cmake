# The cross-process hook tests hook a window of a second process: a small
# program that owns a window and, depending on its mode, serves it through a
# hook host's server, answers no request, or has no server at all.
add_executable(hook_helper WIN32 ${CMAKE_CURRENT_SOURCE_DIR}/tools/HookHelper.cpp)
target_link_options(hook_helper PRIVATE -municode)
target_link_libraries(hook_helper PRIVATE uishare shell32)
set_target_properties(hook_helper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
add_dependencies(uishare_tests hook_helper)
