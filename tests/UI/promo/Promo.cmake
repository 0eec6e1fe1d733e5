# The promotion tests drive the tests' builds of our node.dll and of the
# stand-ins of the makers' libraries beside the test program, load advertisement pages from the API
# stand-in, and run a child program in folders the tests fill for the paths
# that show a box and end the process.
target_sources(ui_promo_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/uikit/WebTestEngine.cpp
  ${CMAKE_SOURCE_DIR}/tests/net/NetTestServer.cpp)
target_link_libraries(ui_promo_tests PRIVATE ws2_32)
target_compile_definitions(ui_promo_tests PRIVATE "PROMO_BIN_DIR=\"${CMAKE_BINARY_DIR}/bin\"")
velmora_uses_api_server(ui_promo_tests)

add_executable(promo_child ${CMAKE_CURRENT_SOURCE_DIR}/child/PromoChild.cpp)
target_link_libraries(promo_child PRIVATE ui_promo)
target_link_options(promo_child PRIVATE -municode)
set_target_properties(promo_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/promo-child)

velmora_stamped_target(ui_promo_runtime
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:node_test> $<TARGET_FILE:promodeck_test>
          $<TARGET_FILE:tvhotplug_test> $<TARGET_FILE:tvko_test> ${CMAKE_BINARY_DIR}/tests/bin/
  DEPENDS node_test promodeck_test promodeck_norelease2 tvhotplug_test tvko_test accountmod promo_child)
add_dependencies(ui_promo_tests ui_promo_runtime)
velmora_test_reads_service_ini(ui_promo_tests)
