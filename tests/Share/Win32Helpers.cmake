# The resource-writing tests read a resource of the test program itself.
target_sources(share_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/Win32Helpers.rc)
