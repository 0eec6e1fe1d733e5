# Download throughput of the HTTP client and the resumable download object
# against a minimal libcurl program built here (the anchor) and Debian's curl,
# with a cut-and-resume check: bench/net.sh drives it.
add_executable(net_bench ${CMAKE_CURRENT_SOURCE_DIR}/net_bench.cpp)
target_link_libraries(net_bench PRIVATE net share psapi)
target_link_options(net_bench PRIVATE -municode)
add_executable(net_anchor ${CMAKE_CURRENT_SOURCE_DIR}/net_anchor.cpp)
target_link_libraries(net_anchor PRIVATE deps::curl psapi)
target_link_options(net_anchor PRIVATE -municode)
set_target_properties(net_bench net_anchor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
# The SDK's DLL sits beside the programs that import it.
add_custom_command(TARGET net_bench POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:sdk::dk> ${CMAKE_BINARY_DIR}/bench/)
