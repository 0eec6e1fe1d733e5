# MD5 throughput of the file digest against Debian's md5sum: bench/md5.sh drives it.
add_executable(md5_bench ${CMAKE_CURRENT_SOURCE_DIR}/md5_bench.cpp)
target_link_options(md5_bench PRIVATE -municode)
target_link_libraries(md5_bench PRIVATE utility)
set_target_properties(md5_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
