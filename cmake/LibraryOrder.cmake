# velmora_check_library_order(<folder>...)
# The subsystem folders, lowest first (VELMORA_SUBSYSTEMS). A library may link
# only the libraries of its own folder and of the folders before it: walks the
# link closure of every target each folder defines (its link libraries, theirs
# in turn, through usage requirements and aliases) and fails the configure
# when a target of a later folder is in it, naming the way. Targets that no
# listed folder defines (imported libraries, the stand-ins' import targets)
# are walked through but belong to no layer.

include(${CMAKE_CURRENT_LIST_DIR}/ShippedLinks.cmake)

function(velmora_check_library_order)
  set(folders ${ARGN})
  # Each target of a listed folder keeps its folder's position; later holds
  # them all at first.
  set(index 0)
  set(later)
  foreach(folder IN LISTS folders)
    if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${folder})
      message(FATAL_ERROR "velmora_check_library_order: no folder ${folder}")
    endif()
    get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR}/${folder} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND later ${targets})
    foreach(target IN LISTS targets)
      string(MAKE_C_IDENTIFIER "${target}" key)
      set(_layer_${key} ${index})
      set(_folder_${key} ${folder})
    endforeach()
    math(EXPR index "${index} + 1")
  endforeach()

  set(faults)
  set(index 0)
  foreach(folder IN LISTS folders)
    get_property(roots DIRECTORY ${CMAKE_SOURCE_DIR}/${folder} PROPERTY BUILDSYSTEM_TARGETS)
    # What is left are the later folders' targets: the walk stops at one
    # (that is the fault).
    if(roots)
      list(REMOVE_ITEM later ${roots})
    endif()
    foreach(root IN LISTS roots)
      _velmora_link_ways(${root} reached ways ${later})
      foreach(target way IN ZIP_LISTS reached ways)
        string(MAKE_C_IDENTIFIER "${target}" key)
        if(DEFINED _layer_${key} AND _layer_${key} GREATER index)
          list(APPEND faults "  ${way} (${_folder_${key}}/ comes after ${folder}/)")
        endif()
      endforeach()
    endforeach()
    math(EXPR index "${index} + 1")
  endforeach()
  if(faults)
    list(JOIN faults "\n" text)
    message(FATAL_ERROR "A library links one of a folder listed after its own (VELMORA_SUBSYSTEMS, "
      "lowest first):\n${text}")
  endif()
endfunction()
