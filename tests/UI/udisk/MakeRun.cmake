# The making runs on a 16 GiB disk image, checked from Linux by make_run.sh:
# the 7-Zip method with a Windows 7 image, the dism method with a Windows 10
# image, and a disk pulled once the making page shows. They need root, loop
# devices and FUSE (the host bridge) and fail with the reason without them.
set(_runs_dir ${CMAKE_CURRENT_BINARY_DIR}/make_runs)
foreach(_run "7z;win7" "dism;win10" "7z;win10;pull")
  list(JOIN _run "_" _name)
  # In a Wine session of its own: the disk's letters are drives of that prefix.
  add_test(NAME ui_udisk_make_run_${_name}
    COMMAND ${VELMORA_OWN_SESSION} ${_runs_dir}/${_name}-session --
            bash ${CMAKE_CURRENT_SOURCE_DIR}/make_run.sh ${CMAKE_BINARY_DIR} ${_runs_dir}/${_name} ${_run})
  set_tests_properties(ui_udisk_make_run_${_name} PROPERTIES TIMEOUT 900 RESOURCE_LOCK download_sdk
    FIXTURES_REQUIRED "apiserver;fmifs_installed;bll_tools_installed;udisk_make_runs_cleanup")
  velmora_uses_api_server(ui_udisk_make_run_${_name})
endforeach()
# Whatever a killed run left mounted goes after the runs.
add_test(NAME ui_udisk_make_runs_cleanup
  COMMAND bash -c "for s in '${_runs_dir}'/*/bridge; do [ -d \"$s\" ] && bash '${CMAKE_SOURCE_DIR}/testworld/hostbridge/bridge-cleanup.sh' \"$s\"; done; true")
set_tests_properties(ui_udisk_make_runs_cleanup PROPERTIES FIXTURES_CLEANUP udisk_make_runs_cleanup)
