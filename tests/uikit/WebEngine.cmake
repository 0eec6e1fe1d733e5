# Our web engine (node.dll and its two loader-test variants) sits beside the
# test program; the web tests load pages from the API stand-in.
# The recording browser (winebrowser.exe) waits there too; its test copies it
# into the prefix's system folder.
velmora_stamped_target(uikit_web_runtime
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:node_test> $<TARGET_FILE:node_missing3>
          $<TARGET_FILE:node_noinit> $<TARGET_FILE:winebrowser> ${CMAKE_BINARY_DIR}/tests/bin/
  DEPENDS node_test node_missing3 node_noinit winebrowser)
add_dependencies(uikit_tests uikit_web_runtime)
# The engine's reading of a page is also tested on its own.
target_link_libraries(uikit_tests PRIVATE ws2_32 node_page)
velmora_uses_api_server(uikit_tests)
