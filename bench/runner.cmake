# Command runner throughput against a plain read loop over the same kind of pipe.
# The tool it starts is testworld/runnertool's, copied beside the benchmark.
add_executable(runner_bench ${CMAKE_CURRENT_SOURCE_DIR}/RunnerBench.cpp)
target_link_libraries(runner_bench PRIVATE share)
target_link_options(runner_bench PRIVATE -municode)
set_target_properties(runner_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/bin)
add_dependencies(runner_bench runner_tool)
add_custom_command(TARGET runner_bench POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:runner_tool> ${CMAKE_BINARY_DIR}/bench/bin/runner_tool.exe)
