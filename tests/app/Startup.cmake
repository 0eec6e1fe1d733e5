# The start-up tests run the real program with its stand-ins beside it, and
# the recording netsh in the prefix's system folder.
add_dependencies(app_tests QMVelmoraReNew)
set_property(TEST app_tests APPEND PROPERTY FIXTURES_REQUIRED recording_netsh)
set_tests_properties(app_tests PROPERTIES RUN_SERIAL TRUE)
# An account module for runs of the program where its stand-in is not built.
add_library(app_fake_accountmod SHARED ${CMAKE_CURRENT_SOURCE_DIR}/fakeaccount/dll.cpp)
set_target_properties(app_fake_accountmod PROPERTIES PREFIX "" OUTPUT_NAME accountmod
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin/fakeaccount)
add_dependencies(app_tests app_fake_accountmod winebrowser)
# The recording browser in the prefix's system folder (the override list lets it replace Wine's).
set(_browser_prefix $ENV{VELMORA_WINEPREFIX})
if(NOT _browser_prefix)
  set(_browser_prefix ${CMAKE_BINARY_DIR}/wineprefix)
endif()
add_test(NAME app_install_recording_browser
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:winebrowser> ${_browser_prefix}/drive_c/windows/system32/winebrowser.exe)
set_tests_properties(app_install_recording_browser PROPERTIES FIXTURES_SETUP recording_browser)
set_property(TEST app_tests APPEND PROPERTY FIXTURES_REQUIRED recording_browser)
