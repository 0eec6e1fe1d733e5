# FAT32 formatting of a 64 GiB volume: the engine's formatter against mkfs.fat;
# bench/disk_fat32.sh drives it.
add_executable(disk_fat32_bench ${CMAKE_CURRENT_SOURCE_DIR}/disk_fat32_bench.cpp)
target_link_libraries(disk_fat32_bench PRIVATE diskimage disk)
target_link_options(disk_fat32_bench PRIVATE -municode)
set_target_properties(disk_fat32_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
