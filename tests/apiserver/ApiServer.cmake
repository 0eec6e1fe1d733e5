# The program's request helpers against the API stand-in: the network tests'
# server helpers join the program, the download SDK and its key sit beside it.
target_sources(apiserver_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/net/NetTestServer.cpp
                                       ${CMAKE_SOURCE_DIR}/tests/net/NetTestUtil.cpp)
velmora_uses_api_server(apiserver_tests)
add_dependencies(apiserver_tests net_test_runtime)
# The download SDK keeps its task database and configuration in the prefix's
# common application data: one program at a time uses them.
# The WinPE preparation's tests switch the driver list's answer for every
# client while they hold this lock.
set_tests_properties(apiserver_tests PROPERTIES RESOURCE_LOCK "download_sdk;api_catalogue_variants")
