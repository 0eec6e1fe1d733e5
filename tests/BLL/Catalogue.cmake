# The catalogue tests talk to the API stand-in through the network tests'
# server helpers. They switch the stand-in's catalogue answer, which every
# prefix shares, so they hold the lock of the catalogue variants meanwhile.
target_sources(bll_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/net/NetTestServer.cpp
                                 ${CMAKE_SOURCE_DIR}/tests/net/NetTestUtil.cpp)
velmora_uses_api_server(bll_tests)
set_property(TEST bll_tests APPEND PROPERTY RESOURCE_LOCK api_catalogue_variants)
