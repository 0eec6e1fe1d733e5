# Boot records on volumes made by mkfs.fat and mkntfs and disks made by sfdisk:
# a second test program, run by a host-side script that makes the images
# before it and checks them with fsck.fat, ntfsfix and sfdisk after it.
add_executable(bootrec_image_tests ${CMAKE_CURRENT_SOURCE_DIR}/images/BootRecordImageTest.cpp)
target_link_libraries(bootrec_image_tests PRIVATE bootrec velmora_gtest_main)
set_target_properties(bootrec_image_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
add_test(NAME bootrec_image_tests
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/images/run-image-tests.sh $<TARGET_FILE:bootrec_image_tests>
          ${VELMORA_RUN_GTEST} ${CMAKE_CURRENT_BINARY_DIR}/image-work)
set_tests_properties(bootrec_image_tests PROPERTIES TIMEOUT 600)
