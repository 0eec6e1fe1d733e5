# The process, job and netsh tests drive a small test-only program beside the
# test program; copied as netsh.exe and ping.exe it records its command line.
add_executable(sys_tool ${CMAKE_CURRENT_SOURCE_DIR}/tools/SysTool.cpp)
target_link_options(sys_tool PRIVATE -municode)
set_target_properties(sys_tool PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
add_dependencies(utility_tests sys_tool)
add_custom_command(TARGET sys_tool POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:sys_tool> ${CMAKE_BINARY_DIR}/tests/bin/netsh.exe
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:sys_tool> ${CMAKE_BINARY_DIR}/tests/bin/ping.exe)

# The program imports Wi-Fi profiles with the system folder's netsh.exe and
# pings with its ping.exe (a test asks Wine for it in the prefix's overrides): the
# recording copy goes there (scripts/wine-prefix.sh lets it replace Wine's
# own) before the tests that drive it run.
set(_netsh_prefix $ENV{VELMORA_WINEPREFIX})
if(NOT _netsh_prefix)
  set(_netsh_prefix ${CMAKE_BINARY_DIR}/wineprefix)
endif()
add_test(NAME install_recording_netsh
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:sys_tool> ${_netsh_prefix}/drive_c/windows/system32/netsh.exe)
add_test(NAME install_recording_ping
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:sys_tool> ${_netsh_prefix}/drive_c/windows/system32/ping.exe)
set_tests_properties(install_recording_netsh install_recording_ping PROPERTIES FIXTURES_SETUP recording_netsh)
set_tests_properties(utility_tests PROPERTIES FIXTURES_REQUIRED recording_netsh)
