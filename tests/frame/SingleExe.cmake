# The single-instance hand-over between two real processes. Both use the
# program's fixed mutex, window class and title, so the test program runs alone.
add_executable(single_exe_second ${CMAKE_CURRENT_SOURCE_DIR}/SingleExe/SecondInstance.cpp)
target_link_libraries(single_exe_second PRIVATE frame)
set_target_properties(single_exe_second PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
velmora_test(single_exe_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/SingleExe/HandOverTest.cpp
  DEPS frame TIMEOUT 300 SERIAL RUNTIME single_exe_second)
