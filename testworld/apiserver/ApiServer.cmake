# The API stand-in as a CTest fixture: started once before the test programs
# that talk to the makers' services and stopped after them. Its state folder
# (ports in server.info, CA files, service.ini, dk.ini, account.ini) reaches
# them through VELMORA_NET_SERVER_DIR. The demo files are cached by recipe hash
# in the build folder, so a second run does not make them again. The tests'
# stand-in answers the toolbox tests' own tool list, not the demo's.
set(VELMORA_API_SERVER_DIR ${CMAKE_BINARY_DIR}/tests/net-server)
set(_apiserver_src ${CMAKE_SOURCE_DIR}/testworld/apiserver)
add_test(NAME apiserver_start
  COMMAND bash ${_apiserver_src}/start-server.sh ${VELMORA_API_SERVER_DIR} ${CMAKE_BINARY_DIR}/apiserver-files
          ${CMAKE_BINARY_DIR}/demo-tools ${CMAKE_SOURCE_DIR}/tests/data/toolbox/tool_list.json)
add_test(NAME apiserver_stop COMMAND bash ${_apiserver_src}/stop-server.sh ${VELMORA_API_SERVER_DIR})
set_tests_properties(apiserver_start PROPERTIES FIXTURES_SETUP apiserver TIMEOUT 120)
set_tests_properties(apiserver_stop PROPERTIES FIXTURES_CLEANUP apiserver TIMEOUT 60)
# The server's own unit tests (python), in a process of their own.
add_test(NAME apiserver_unit COMMAND python3 -B -m unittest discover -s ${_apiserver_src} -p "test_*.py"
  WORKING_DIRECTORY ${_apiserver_src})
set_tests_properties(apiserver_unit PROPERTIES TIMEOUT 120
  ENVIRONMENT "VELMORA_APISERVER_CACHE=${CMAKE_BINARY_DIR}/apiserver-files")

# velmora_uses_api_server(<test>): the test runs with the stand-in started.
function(velmora_uses_api_server test)
  set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED apiserver)
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "VELMORA_NET_SERVER_DIR=${VELMORA_API_SERVER_DIR}")
endfunction()
