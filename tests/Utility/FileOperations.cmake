# The resource extraction tests read a resource of the test program itself.
target_sources(utility_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/FileOperations.rc)
