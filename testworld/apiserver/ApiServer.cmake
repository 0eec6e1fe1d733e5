# The API stand-in as a CTest fixture: started once before the test programs
# that talk to the makers' services and stopped after them. Its state folder
# (ports in server.info, CA files, service.ini, dk.ini, account.ini) reaches
# them through VELMORA_NET_SERVER_DIR. The demo files are cached by recipe hash
# in the build folder, so a second run does not make them again. The tests'
# stand-in answers the toolbox tests' own tool list, not the demo's.
set(VELMORA_API_SERVER_DIR ${CMAKE_BINARY_DIR}/tests/net-server)
set(_apiserver_src ${CMAKE_SOURCE_DIR}/testworld/apiserver)
# The demo files (the demo catalogue's and the tests' tool list's) are made
# in a step of their own: on a new build folder that is minutes of 7-Zip and
# wimlib work, much longer on a loaded machine, and it must not count against
# the server's start, nor race the unit tests for the cache's lock. Its limit
# only catches a maker that hangs.
add_test(NAME apiserver_files
  COMMAND bash -c "python3 -B \"$1/make_files.py\" \"$2\" >/dev/null && python3 -B \"$1/make_files.py\" \"$2\" '' \"$3\" >/dev/null"
          make_files ${_apiserver_src} ${CMAKE_BINARY_DIR}/apiserver-files ${CMAKE_SOURCE_DIR}/tests/data/toolbox/tool_list.json)
set_tests_properties(apiserver_files PROPERTIES FIXTURES_SETUP apiserver_files TIMEOUT 1800)
add_test(NAME apiserver_start
  COMMAND bash ${_apiserver_src}/start-server.sh ${VELMORA_API_SERVER_DIR} ${CMAKE_BINARY_DIR}/apiserver-files
          ${CMAKE_BINARY_DIR}/demo-tools ${CMAKE_SOURCE_DIR}/tests/data/toolbox/tool_list.json)
add_test(NAME apiserver_stop COMMAND bash ${_apiserver_src}/stop-server.sh ${VELMORA_API_SERVER_DIR})
set_tests_properties(apiserver_start PROPERTIES FIXTURES_SETUP apiserver FIXTURES_REQUIRED apiserver_files TIMEOUT 300)
set_tests_properties(apiserver_stop PROPERTIES FIXTURES_CLEANUP apiserver TIMEOUT 60)
# The server's own unit tests (python), in a process of their own.
add_test(NAME apiserver_unit COMMAND python3 -B -m unittest discover -s ${_apiserver_src} -p "test_*.py"
  WORKING_DIRECTORY ${_apiserver_src})
set_tests_properties(apiserver_unit PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED apiserver_files
  ENVIRONMENT "VELMORA_APISERVER_CACHE=${CMAKE_BINARY_DIR}/apiserver-files")

# velmora_uses_api_server(<test>): the test runs with the stand-in started.
function(velmora_uses_api_server test)
  set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED apiserver)
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "VELMORA_NET_SERVER_DIR=${VELMORA_API_SERVER_DIR}")
endfunction()
