# Helpers shared by the subsystem folders.

# Folders' sources are globbed when the build is configured: a file added or
# removed is seen at the next configure (scripts/build.sh configures every
# time), so that a build that changed nothing has nothing to check.

# velmora_library(<target> [SOURCES ...] [DEPS ...])
# A static library of one subsystem folder. Without SOURCES it takes every .cpp
# directly in the calling folder.
function(velmora_library target)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(${target} STATIC ${A_SOURCES})
  target_link_libraries(${target} PUBLIC ${A_DEPS})
  velmora_use_pch(${target} velmora_pch)
endfunction()

# A test's CTest limit is a backstop against a hang, not a measure of speed:
# on a machine loaded to three times its cores every program runs three to
# four times as long as on a quiet one, and a total that fits the quiet
# machine fails the busy one although nothing is wrong. So each limit given
# to a test is the quiet machine's figure and runs three times as long (at
# most an hour); what catches a test that stops making progress is the test
# programs' own watchdog (tests/support/TestMain.cpp: one test case that runs
# past its limit ends the program) and the flows' waits, which fail when
# nothing changes. Applied once per folder, at the end of the folder, where
# every test of the folder (and of the .cmake files it includes) is known;
# velmora_test schedules it.
function(velmora_backstop_timeouts)
  get_property(done DIRECTORY PROPERTY VELMORA_BACKSTOP_DONE)
  if(done)
    return()
  endif()
  set_property(DIRECTORY PROPERTY VELMORA_BACKSTOP_DONE TRUE)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} TIMEOUT limit)
    if(limit)
      math(EXPR limit "${limit} * 3")
      if(limit GREATER 3600)
        set(limit 3600)
      endif()
      set_tests_properties(${test} PROPERTIES TIMEOUT ${limit})
    endif()
  endforeach()
endfunction()

# velmora_test(<name> SOURCES ... DEPS ... [TIMEOUT s] [SERIAL] [WRAP command...])
# One GoogleTest program run under Wine by CTest. WRAP runs it through a
# command that sets something up for exactly that run (the program's command
# line follows the wrapper's own arguments).
function(velmora_test name)
  cmake_parse_arguments(A "SERIAL" "TIMEOUT" "SOURCES;DEPS;RUNTIME;WRAP" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} velmora_gtest_main)
  velmora_use_pch(${name} velmora_test_pch)
  get_property(_backstop DIRECTORY PROPERTY VELMORA_BACKSTOP_SCHEDULED)
  if(NOT _backstop)
    set_property(DIRECTORY PROPERTY VELMORA_BACKSTOP_SCHEDULED TRUE)
    cmake_language(DEFER CALL velmora_backstop_timeouts)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  # Through the test runner, which passes the entry only when the program ran
  # to its end and every case it selected ran and passed.
  add_test(NAME ${name} COMMAND ${A_WRAP} ${VELMORA_RUN_GTEST} $<TARGET_FILE:${name}> --gtest_color=no
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "VELMORA_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data")
  if(A_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
  if(A_RUNTIME)
    add_dependencies(${name} ${A_RUNTIME})
  endif()
endfunction()

# velmora_test_folder(<name> DEPS ... [TIMEOUT s] [SERIAL] [WRAP command...])
# The one test program of a test folder: every .cpp directly in the folder joins
# it; topics that need more (another program, data files, a helper executable)
# add a *.cmake file beside them, included here.
function(velmora_test_folder name)
  cmake_parse_arguments(A "SERIAL" "TIMEOUT" "DEPS;RUNTIME;WRAP" ${ARGN})
  file(GLOB _sources ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _sources)
    message(FATAL_ERROR "Test folder ${CMAKE_CURRENT_SOURCE_DIR} has no test sources")
  endif()
  set(_extra_args)
  if(A_TIMEOUT)
    list(APPEND _extra_args TIMEOUT ${A_TIMEOUT})
  endif()
  if(A_SERIAL)
    list(APPEND _extra_args SERIAL)
  endif()
  if(A_RUNTIME)
    list(APPEND _extra_args RUNTIME ${A_RUNTIME})
  endif()
  if(A_WRAP)
    list(APPEND _extra_args WRAP ${A_WRAP})
  endif()
  velmora_test(${name} SOURCES ${_sources} DEPS ${A_DEPS} ${_extra_args})
  file(GLOB _extra ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  foreach(f IN LISTS _extra)
    include(${f})
  endforeach()
endfunction()

# The locks a test program's entry holds but `without`, and its environment
# without its GoogleTest filter, into `locks_var` and `environment_var`.
function(_velmora_test_entry_settings program without locks_var environment_var)
  get_test_property(${program} RESOURCE_LOCK _locks)
  get_test_property(${program} ENVIRONMENT _environment)
  # A property the program does not have reads as NOTFOUND: none.
  if(NOT _locks)
    set(_locks)
  endif()
  if(NOT _environment)
    set(_environment)
  endif()
  list(FILTER _environment EXCLUDE REGEX "^GTEST_FILTER=")
  if(without)
    list(REMOVE_ITEM _locks ${without})
  endif()
  set(${locks_var} "${_locks}" PARENT_SCOPE)
  set(${environment_var} "${_environment}" PARENT_SCOPE)
endfunction()

# velmora_test_part(<program> <entry> FILTER <cases> [WITHOUT_LOCKS lock...] [WRAP command...])
# Runs the cases of a test program that FILTER names (a GoogleTest filter) as
# a CTest entry of their own, with the program's fixtures, environment and
# time limit and every lock of the program but WITHOUT_LOCKS; WRAP as for
# velmora_test. Called once the topics have added the program's locks and
# fixtures, and before velmora_test_rest narrows the program's own entry.
function(velmora_test_part program entry)
  cmake_parse_arguments(A "" "FILTER" "WITHOUT_LOCKS;WRAP" ${ARGN})
  _velmora_test_entry_settings(${program} "${A_WITHOUT_LOCKS}" _locks _environment)
  get_test_property(${program} FIXTURES_REQUIRED _fixtures)
  if(NOT _fixtures)
    set(_fixtures)
  endif()
  get_test_property(${program} TIMEOUT _timeout)
  add_test(NAME ${entry}
    COMMAND ${A_WRAP} ${VELMORA_RUN_GTEST} $<TARGET_FILE:${program}> --gtest_color=no
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  set_tests_properties(${entry} PROPERTIES TIMEOUT ${_timeout} RESOURCE_LOCK "${_locks}"
    FIXTURES_REQUIRED "${_fixtures}" ENVIRONMENT "${_environment};GTEST_FILTER=${A_FILTER}")
endfunction()

# velmora_test_rest(<program> FILTER <cases> [WITHOUT_LOCKS lock...])
# Narrows a test program's own entry to the cases FILTER names (its parts run
# the others) and lets go of WITHOUT_LOCKS.
function(velmora_test_rest program)
  cmake_parse_arguments(A "" "FILTER" "WITHOUT_LOCKS" ${ARGN})
  _velmora_test_entry_settings(${program} "${A_WITHOUT_LOCKS}" _locks _environment)
  set_tests_properties(${program} PROPERTIES RESOURCE_LOCK "${_locks}"
    ENVIRONMENT "${_environment};GTEST_FILTER=${A_FILTER}")
endfunction()

# velmora_stamped_target(<name> [ALL] COMMAND ... [COMMAND ...] DEPENDS ... [VERBATIM])
# A target of copy steps that runs only when something it depends on changed
# (a target named in DEPENDS counts by its file): the commands end by touching
# a stamp that the target depends on, so a build that changed nothing copies
# nothing.
function(velmora_stamped_target name)
  set(_args ${ARGN})
  set(_all)
  if(_args)
    list(GET _args 0 _first)
    if(_first STREQUAL "ALL")
      set(_all ALL)
      list(REMOVE_AT _args 0)
    endif()
  endif()
  set(_stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.stamp)
  add_custom_command(OUTPUT ${_stamp} ${_args} COMMAND ${CMAKE_COMMAND} -E touch ${_stamp})
  add_custom_target(${name} ${_all} DEPENDS ${_stamp})
endfunction()

# velmora_split_debug_info(<target>)
# Moves the debug information of a shipped program or library into
# "<file>.debug" beside it as the last step of its link (cmake/SplitDebugInfo.cmake),
# so that its file is final once the target is built.
find_program(VELMORA_OBJCOPY NAMES ${CMAKE_OBJCOPY} x86_64-w64-mingw32-objcopy REQUIRED)
set(VELMORA_SPLIT_COMMAND ${CMAKE_COMMAND} -DOBJCOPY=${VELMORA_OBJCOPY})
set(VELMORA_SPLIT_SCRIPT -P ${CMAKE_SOURCE_DIR}/cmake/SplitDebugInfo.cmake)
function(velmora_split_debug_info target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${VELMORA_SPLIT_COMMAND} -DIMAGE=$<TARGET_FILE:${target}> ${VELMORA_SPLIT_SCRIPT})
  set_property(TARGET ${target} PROPERTY VELMORA_DEBUG_SPLIT TRUE)
endfunction()
