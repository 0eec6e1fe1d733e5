# The test program carries the program's resources and the UI kit's test aids
# (UI definition, test application, PNG writer, web-engine helpers). Beside it:
# our web engine; our account module in a folder of its own (the session tests
# use an in-process module, the module tests load this copy); and a child
# program that starts a session from whatever folder a test copies it to.
set(UIKIT_TEST_DATA ${CMAKE_SOURCE_DIR}/tests/data/uikit)
configure_file(${CMAKE_SOURCE_DIR}/tests/uikit/uikit_test.rc.in ${CMAKE_CURRENT_BINARY_DIR}/ui_account_test.rc @ONLY)
target_sources(ui_account_tests PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/ui_account_test.rc
  ${CMAKE_SOURCE_DIR}/tests/uikit/UiKitTestApp.cpp ${CMAKE_SOURCE_DIR}/tests/uikit/TestWindows.cpp
  ${CMAKE_SOURCE_DIR}/tests/uikit/WebTestEngine.cpp ${CMAKE_SOURCE_DIR}/tests/shipped/soui/RenderToPng.cpp
  ${CMAKE_SOURCE_DIR}/tests/net/NetTestServer.cpp)

add_executable(account_session_child ${CMAKE_CURRENT_SOURCE_DIR}/child/SessionChild.cpp)
target_link_libraries(account_session_child PRIVATE uikit)
set_target_properties(account_session_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)

velmora_stamped_target(ui_account_runtime
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tests/bin/accountmod
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:accountmod> ${CMAKE_BINARY_DIR}/tests/bin/accountmod/
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:node_test> ${CMAKE_BINARY_DIR}/tests/bin/
  DEPENDS accountmod node_test account_session_child)
add_dependencies(ui_account_tests ui_account_runtime)
velmora_uses_api_server(ui_account_tests)
