# A 7-Zip that holds until the test lets it go, then runs the real one: a
# run's 7-Zip that outlives the program that started it (heldsevenzip).
add_executable(held_7z ${CMAKE_CURRENT_SOURCE_DIR}/heldsevenzip/main.cpp)
target_link_libraries(held_7z PRIVATE share)
target_link_options(held_7z PRIVATE -municode)
set_target_properties(held_7z PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
add_dependencies(ui_online_tests held_7z)
