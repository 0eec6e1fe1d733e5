# The download SDK (dk.dll) and its token key sit beside every test program that
# links the network library; the legacy engine stand-ins, loaded by path, and a
# child program that releases the SDK join them.
add_executable(dl_uninit_child ${CMAKE_CURRENT_SOURCE_DIR}/DownloadSdk/UnInitChild.cpp)
target_link_libraries(dl_uninit_child PRIVATE net)
set_target_properties(dl_uninit_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
velmora_stamped_target(net_test_runtime
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:dk_test> $<TARGET_FILE:xllegacy_test>
          $<TARGET_FILE:xllegacy_noinit> ${CMAKE_SOURCE_DIR}/tests/data/dl/dk.ini ${CMAKE_BINARY_DIR}/tests/bin/
  DEPENDS dk_test xllegacy_test xllegacy_noinit ${CMAKE_SOURCE_DIR}/tests/data/dl/dk.ini)
add_dependencies(net_tests net_test_runtime dl_uninit_child)
