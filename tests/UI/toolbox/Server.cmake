# The toolbox against the API stand-in: the network tests' server helpers join
# the program; the demo tools it serves are built first.
target_sources(ui_toolbox_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/net/NetTestServer.cpp
                                        ${CMAKE_SOURCE_DIR}/tests/net/NetTestUtil.cpp)
target_link_libraries(ui_toolbox_tests PRIVATE ws2_32)
add_dependencies(ui_toolbox_tests demo_setup demo_tool)
velmora_uses_api_server(ui_toolbox_tests)
