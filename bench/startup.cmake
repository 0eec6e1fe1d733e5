# Warm start of the program until its main window shows, against the start of
# a bare toolkit program with one empty host window (startup_anchor).
add_executable(startup_anchor WIN32 ${CMAKE_CURRENT_SOURCE_DIR}/startup_anchor.cpp)
target_link_libraries(startup_anchor PRIVATE soui)
target_link_options(startup_anchor PRIVATE -municode)
add_executable(startup_bench ${CMAKE_CURRENT_SOURCE_DIR}/startup_bench.cpp)
target_link_libraries(startup_bench PRIVATE frame share psapi)
target_link_options(startup_bench PRIVATE -municode)
set_target_properties(startup_anchor startup_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/bin)
add_dependencies(startup_bench startup_anchor QMVelmoraReNew)
