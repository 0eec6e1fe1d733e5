# The window-message tests send from a second process through the UI kit
# tests' sender (tests/uikit/MessageSender.cmake), built beside the program.
add_dependencies(ui_main_tests message_sender)
