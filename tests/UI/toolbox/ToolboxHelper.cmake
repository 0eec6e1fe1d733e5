# A second process for the toolbox tests (helper/ToolboxHelper.cpp): a stand-in
# desktop shell window, and a holder of a tool file; beside the test program.
add_executable(toolbox_test_helper WIN32 ${CMAKE_CURRENT_SOURCE_DIR}/helper/ToolboxHelper.cpp)
target_link_options(toolbox_test_helper PRIVATE -municode)
target_link_libraries(toolbox_test_helper PRIVATE shell32 user32)
set_target_properties(toolbox_test_helper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
add_dependencies(ui_toolbox_tests toolbox_test_helper)
