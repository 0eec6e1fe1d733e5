# Command runner throughput against a plain read loop over the same kind of pipe.
add_executable(runner_bench ${CMAKE_CURRENT_SOURCE_DIR}/RunnerBench.cpp)
target_link_libraries(runner_bench PRIVATE share)
target_link_options(runner_bench PRIVATE -municode)
add_executable(runner_bench_tool ${CMAKE_SOURCE_DIR}/tests/Share/tools/RunnerTool.cpp)
target_link_options(runner_bench_tool PRIVATE -municode)
target_link_libraries(runner_bench_tool PRIVATE shell32)
set_target_properties(runner_bench runner_bench_tool PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/bin)
add_dependencies(runner_bench runner_bench_tool)
