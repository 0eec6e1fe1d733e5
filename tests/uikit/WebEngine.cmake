# Our web engine (node.dll and its two loader-test variants) sits beside the
# test program; the web tests load pages from the API stand-in.
if(TARGET node)
  add_custom_target(uikit_web_runtime
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:node> $<TARGET_FILE:node_missing3>
            $<TARGET_FILE:node_noinit> ${CMAKE_BINARY_DIR}/tests/bin/
    DEPENDS node node_missing3 node_noinit)
  add_dependencies(uikit_tests uikit_web_runtime)
  target_link_libraries(uikit_tests PRIVATE ws2_32)
  velmora_uses_api_server(uikit_tests)
endif()
