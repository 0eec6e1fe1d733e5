# The making task's image copy onto an NTFS partition against plain 1 MiB and
# 64 KiB read and write loops: bench/udisk_copy.sh drives it.
add_executable(udisk_copy_bench ${CMAKE_CURRENT_SOURCE_DIR}/udisk_copy_bench.cpp)
target_link_options(udisk_copy_bench PRIVATE -municode)
target_link_libraries(udisk_copy_bench PRIVATE ui_udisk)
set_target_properties(udisk_copy_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
