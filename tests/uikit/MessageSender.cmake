# A second process that sends a window message, for the dialogs' checks of
# messages that other programs on the desktop send them.
add_executable(message_sender WIN32 ${CMAKE_CURRENT_SOURCE_DIR}/tools/MessageSender.cpp)
target_link_options(message_sender PRIVATE -municode)
target_link_libraries(message_sender PRIVATE share shell32)
set_target_properties(message_sender PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
add_dependencies(uikit_tests message_sender)
