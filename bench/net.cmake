# Download throughput of the HTTP client and the resumable download object
# against Debian's curl on loopback, with a cut-and-resume check: bench/net.sh drives it.
add_executable(net_bench ${CMAKE_CURRENT_SOURCE_DIR}/net_bench.cpp)
target_link_libraries(net_bench PRIVATE net share psapi)
target_link_options(net_bench PRIVATE -municode)
set_target_properties(net_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
