# The error page's advertisement runs in our web engine (node.dll beside the
# program, with the other libraries the main window's parts load) and loads
# its page from the API stand-in.
add_dependencies(ui_udisk_tests ui_main_runtime)
target_sources(ui_udisk_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/uikit/WebTestEngine.cpp)
