# The network tests talk to the API stand-in (testworld/apiserver), started as a
# CTest fixture; net_tests finds its ports and CA file through VELMORA_NET_SERVER_DIR.
velmora_uses_api_server(net_tests)
# The download SDK's task database and configuration are shared with apiserver_tests.
set_property(TEST net_tests APPEND PROPERTY RESOURCE_LOCK download_sdk)
# The signing keys the program ships with live beside it.
velmora_test_reads_service_ini(net_tests)
