# The network tests talk to a real HTTP/HTTPS server on 127.0.0.1, started as a
# CTest fixture; net_tests finds its ports and CA file through VELMORA_NET_SERVER_DIR.
set(_net_server_dir ${CMAKE_BINARY_DIR}/tests/net-server)
add_test(NAME net_server_start
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/server/start-server.sh ${_net_server_dir})
add_test(NAME net_server_stop
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/server/stop-server.sh ${_net_server_dir})
set_tests_properties(net_server_start PROPERTIES FIXTURES_SETUP net_server TIMEOUT 60)
set_tests_properties(net_server_stop PROPERTIES FIXTURES_CLEANUP net_server TIMEOUT 60)
if(TARGET net_tests)
  set_tests_properties(net_tests PROPERTIES FIXTURES_REQUIRED net_server)
  set_property(TEST net_tests APPEND PROPERTY ENVIRONMENT "VELMORA_NET_SERVER_DIR=${_net_server_dir}")
  # The signing keys the program ships with live beside it.
  add_custom_command(TARGET net_tests POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/net/service.ini
            ${CMAKE_BINARY_DIR}/tests/bin/service.ini)
endif()
