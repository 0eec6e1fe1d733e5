# The image window's tests fetch pictures from the API stand-in over HTTP and
# HTTPS and read its ports and CA files through the network tests' helper.
target_sources(uikit_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/net/NetTestServer.cpp)
target_link_libraries(uikit_tests PRIVATE ws2_32)
velmora_uses_api_server(uikit_tests)
# A menu resource of the menu's own default type.
set(UIKIT_MEDIA_DATA ${CMAKE_SOURCE_DIR}/tests/data/uikit/media)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/uikit_media_test.rc.in ${CMAKE_CURRENT_BINARY_DIR}/uikit_media_test.rc @ONLY)
target_sources(uikit_tests PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/uikit_media_test.rc)
file(GLOB _uikit_media_data ${UIKIT_MEDIA_DATA}/*)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/uikit_media_test.rc PROPERTIES OBJECT_DEPENDS "${_uikit_media_data}")
