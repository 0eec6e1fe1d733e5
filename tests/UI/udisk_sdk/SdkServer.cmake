# The USB image download through the download SDK against the API stand-in:
# the network tests' server helpers join the program and the download SDK
# stand-in lies beside it.
target_sources(ui_udisk_sdk_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/net/NetTestServer.cpp
                                          ${CMAKE_SOURCE_DIR}/tests/net/NetTestUtil.cpp)
target_link_libraries(ui_udisk_sdk_tests PRIVATE ws2_32)
add_dependencies(ui_udisk_sdk_tests net_test_runtime)
velmora_uses_api_server(ui_udisk_sdk_tests)
set_tests_properties(ui_udisk_sdk_tests PROPERTIES RESOURCE_LOCK download_sdk)
