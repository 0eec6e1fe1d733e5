# A planted fveapi.dll (tests/disk/planted) that the drive layer must not load:
# the test puts it in the current folder, which a bare library name searches.
add_library(disk_planted_fveapi SHARED ${CMAKE_CURRENT_SOURCE_DIR}/planted/fveapi.cpp)
set_target_properties(disk_planted_fveapi PROPERTIES PREFIX "" OUTPUT_NAME fveapi
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin/planted-fveapi
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/planted)
target_link_options(disk_planted_fveapi PRIVATE -static -static-libgcc -static-libstdc++)
add_dependencies(disk_tests disk_planted_fveapi)
