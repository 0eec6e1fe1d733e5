# velmora_check_library_order(<folder>...)
# The subsystem folders, lowest first (VELMORA_SUBSYSTEMS). A library may link
# only the libraries of its own folder and of the folders before it: walks the
# link closure of every target each folder defines (its link libraries, theirs
# in turn, through usage requirements and aliases) and fails the configure
# when a target of a later folder is in it, or when a source of a later folder
# is compiled into it (its own sources, or those a library it links hands on),
# naming the way. Targets that no listed folder defines (imported libraries,
# the stand-ins' import targets) are walked through but belong to no layer.

include(${CMAKE_CURRENT_LIST_DIR}/ShippedLinks.cmake)

# The listed folder a source lies in (the longest that fits) and its
# position, or empty.
function(_velmora_source_folder source folders owner_out index_out)
  set(owner)
  set(owner_index)
  set(index 0)
  foreach(folder IN LISTS folders)
    string(FIND "${source}" "${CMAKE_SOURCE_DIR}/${folder}/" at)
    string(LENGTH "${folder}" length)
    if(at EQUAL 0 AND (NOT owner OR length GREATER owner_length))
      set(owner ${folder})
      set(owner_index ${index})
      set(owner_length ${length})
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${owner_out} ${owner} PARENT_SCOPE)
  set(${index_out} ${owner_index} PARENT_SCOPE)
endfunction()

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
        # A later folder's source compiled in (target_sources, its own or
        # one a linked library hands on) is that folder's code all the same.
        if(target STREQUAL root)
          _velmora_source_list(${target} SOURCES own)
        else()
          set(own)
        endif()
        _velmora_source_list(${target} INTERFACE_SOURCES handed)
        set(sources ${own} ${handed})
        foreach(source IN LISTS sources)
          _velmora_source_folder("${source}" "${folders}" owner at)
          if(owner AND at GREATER index)
            file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${source})
            list(APPEND faults "  ${way} compiles ${rel} (${owner}/ comes after ${folder}/)")
          endif()
        endforeach()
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

# velmora_check_stand_in_links(MAY_LINK <folder>... LIBRARIES <folder>...)
# A stand-in under shipped/ (a target there that no listed folder defines)
# links only the lowest libraries (MAY_LINK), the other stand-ins and what is
# no library of ours, as it includes only their headers: walks each stand-in's
# link closure and fails the configure when a target of another listed folder
# (LIBRARIES, the product's subsystem folders) is in it, naming the way.
function(velmora_check_stand_in_links)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "MAY_LINK;LIBRARIES")
  set(product)
  foreach(folder IN LISTS arg_LIBRARIES)
    if(NOT folder IN_LIST arg_MAY_LINK)
      get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR}/${folder} PROPERTY BUILDSYSTEM_TARGETS)
      foreach(target IN LISTS targets)
        string(MAKE_C_IDENTIFIER "${target}" key)
        set(_product_${key} ${folder})
      endforeach()
      list(APPEND product ${targets})
    endif()
  endforeach()
  _velmora_targets_under(shipped shipped)
  set(faults)
  foreach(root IN LISTS shipped)
    if(root IN_LIST product)
      continue()  # a library of the list that lies under shipped/ (the window toolkit)
    endif()
    _velmora_link_ways(${root} reached ways ${product})
    foreach(target way IN ZIP_LISTS reached ways)
      if(target IN_LIST product)
        string(MAKE_C_IDENTIFIER "${target}" key)
        list(APPEND faults "  ${way} (${_product_${key}}/ is the product's)")
      endif()
    endforeach()
  endforeach()
  if(faults)
    list(JOIN faults "\n" text)
    message(FATAL_ERROR "A stand-in under shipped/ links a library of the product; it links only "
      "${arg_MAY_LINK}:\n${text}")
  endif()
endfunction()
