# The start-up tests run the real program with its stand-ins beside it, and
# the recording netsh in the prefix's system folder.
add_dependencies(app_tests QMVelmoraReNew)
set_property(TEST app_tests APPEND PROPERTY FIXTURES_REQUIRED recording_netsh)
set_tests_properties(app_tests PROPERTIES RUN_SERIAL TRUE)
