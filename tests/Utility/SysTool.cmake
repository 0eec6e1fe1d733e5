# The process, job and netsh tests drive a small test-only program beside the
# test program; copied as netsh.exe and ping.exe it records its command line.
add_executable(sys_tool ${CMAKE_CURRENT_SOURCE_DIR}/tools/SysTool.cpp)
target_link_options(sys_tool PRIVATE -municode)
set_target_properties(sys_tool PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
add_dependencies(utility_tests sys_tool)
add_custom_command(TARGET sys_tool POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:sys_tool> ${CMAKE_BINARY_DIR}/tests/bin/netsh.exe
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:sys_tool> ${CMAKE_BINARY_DIR}/tests/bin/ping.exe)
