# The image window's tests fetch pictures from the API stand-in over HTTP and
# HTTPS and read its ports and CA files through the network tests' helper.
target_sources(uikit_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/net/NetTestServer.cpp)
target_link_libraries(uikit_tests PRIVATE ws2_32)
velmora_uses_api_server(uikit_tests)
