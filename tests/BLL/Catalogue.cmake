# The catalogue tests talk to the API stand-in through the network tests'
# server helpers. They switch the stand-in's catalogue answer for their own
# requests only.
target_sources(bll_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/net/NetTestServer.cpp
                                 ${CMAKE_SOURCE_DIR}/tests/net/NetTestUtil.cpp)
velmora_uses_api_server(bll_tests)
