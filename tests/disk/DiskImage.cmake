# The disk engine's tests run on disk-image files: link the image world.
if(TARGET disk_tests AND TARGET diskimage)
  target_link_libraries(disk_tests PRIVATE diskimage)
endif()
