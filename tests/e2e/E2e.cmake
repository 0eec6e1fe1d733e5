# The end-to-end program carries the demo build's start-up: it builds the demo
# machine from the description file beside it before main(), so it runs only
# inside the session that run-e2e.sh prepares (API stand-in, host bridge,
# disk images, program folder and prefix), never on its own: the plain entry
# is disabled and the wrapper runs each group of tests in its own session.
# It is also the real program: the flow runs start the program's own start-up
# (the program's libraries and resources) and save pages with the PNG renderer.
target_sources(e2e_tests PRIVATE ${CMAKE_SOURCE_DIR}/testworld/demoworld/DemoStartup.cpp
  ${CMAKE_SOURCE_DIR}/tests/shipped/soui/RenderToPng.cpp)
add_dependencies(e2e_tests demo_stage)
set_tests_properties(e2e_tests PROPERTIES DISABLED TRUE)
foreach(run machine online online3 usb)
  add_test(NAME e2e_${run}
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/run-e2e.sh ${CMAKE_BINARY_DIR} ${run})
  # The runs share the end-to-end prefix (build/wineprefix-e2e) and the
  # stage: one at a time. Everything else of theirs (API stand-in, host
  # bridge, images, Wine session) is their own, so other tests run beside them.
  set_tests_properties(e2e_${run} PROPERTIES TIMEOUT 1500 RESOURCE_LOCK e2e_prefix)
endforeach()

# The runs of the run script (scripts/run.sh without a display): each flow
# under the normal graphics driver on a private Xvfb, in a prefix made anew,
# every picture of the flow checked. Their prefixes, Xvfb and sessions are
# their own: no lock.
foreach(run online usb)
  add_test(NAME e2e_xvfb_${run}
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/run-e2e.sh ${CMAKE_BINARY_DIR} ${run} xvfb-${run})
  set_tests_properties(e2e_xvfb_${run} PROPERTIES TIMEOUT 1500
    ENVIRONMENT "VELMORA_E2E_GRAPHICS=xvfb;VELMORA_E2E_SHOTS=${CMAKE_BINARY_DIR}/e2e/xvfb-${run}/shots")
endforeach()

# The Linux-side checks of the runs, on small fixtures made by the test.
add_test(NAME e2e_checks COMMAND python3 -B ${CMAKE_CURRENT_SOURCE_DIR}/test_checks.py)
set_tests_properties(e2e_checks PROPERTIES TIMEOUT 300)
# The records of the runs are read back from a running stand-in.
velmora_uses_api_server(e2e_checks)

# The driver's choice of the dialog it answers, on plain windows of its own.
velmora_test(e2e_driver_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/driver/DialogOrderTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/DialogOrder.cpp)
