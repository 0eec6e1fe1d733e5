# The identification and machine-fact tests put their system disks into the
# disk engine's image world.
target_link_libraries(bll_tests PRIVATE diskimage)
