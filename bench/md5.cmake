# MD5 throughput of the file digest against Debian's md5sum: bench/md5.sh drives it.
add_executable(md5_bench ${CMAKE_CURRENT_SOURCE_DIR}/md5_bench.cpp)
target_link_libraries(md5_bench PRIVATE share)
target_link_options(md5_bench PRIVATE -municode)
# The unit Utility (MD5FileHex) when the tree has it; bench/ may be read before Utility/.
target_link_libraries(md5_bench PRIVATE $<TARGET_NAME_IF_EXISTS:utility>)
set_target_properties(md5_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
