# cmake -DOBJCOPY=<objcopy> -DIMAGE=<program or library> -P SplitDebugInfo.cmake
# Moves the debug information of a built program or library into
# "<file>.debug" beside it and leaves the image itself without it, with a
# debug link to that file: a loader maps only what runs, while addr2line, gdb
# and the crash reports' offsets still resolve (they follow the link to the
# file beside the image).
if(NOT OBJCOPY OR NOT IMAGE)
  message(FATAL_ERROR "SplitDebugInfo.cmake: OBJCOPY and IMAGE are needed")
endif()
get_filename_component(_dir "${IMAGE}" DIRECTORY)
get_filename_component(_name "${IMAGE}" NAME)
# An image that already links to its debug file has been split (a library
# built into the program's folder is split there, and again only after it is
# built anew): splitting it twice would empty that file.
string(REGEX REPLACE "objcopy$" "objdump" _objdump "${OBJCOPY}")
execute_process(COMMAND "${_objdump}" -h "${IMAGE}" OUTPUT_VARIABLE _sections RESULT_VARIABLE _read)
if(_read EQUAL 0 AND _sections MATCHES "\\.gnu_debuglink" AND NOT _sections MATCHES "\\.debug_")
  return()
endif()
# The link names the file without a folder: objcopy runs where both lie.
execute_process(COMMAND "${OBJCOPY}" --only-keep-debug "${_name}" "${_name}.debug"
  WORKING_DIRECTORY "${_dir}" RESULT_VARIABLE _kept)
if(NOT _kept EQUAL 0)
  message(FATAL_ERROR "cannot keep the debug information of ${IMAGE}")
endif()
execute_process(COMMAND "${OBJCOPY}" --strip-all "--add-gnu-debuglink=${_name}.debug" "${_name}"
  WORKING_DIRECTORY "${_dir}" RESULT_VARIABLE _stripped)
if(NOT _stripped EQUAL 0)
  message(FATAL_ERROR "cannot strip ${IMAGE}")
endif()
