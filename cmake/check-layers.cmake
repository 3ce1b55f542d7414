# Fails when an include runs up the layers: each folder of the program's libraries includes
# only from its own layer and the layers below it. The build runs it (the target
# kelvane_layers); by hand: cmake -DSOURCE_DIR=. -P cmake/check-layers.cmake
#
# The layers from the bottom up, as the top CMakeLists.txt draws them. The host's
# implementations (the platform's folder and the profile functions) stand beside the layers:
# they include the host and what lies below it, and one another, and no layer includes them.
cmake_minimum_required(VERSION 3.25)
set(layers host/runtime profile/text host profile status_window monitor)
set(implementations host/posix host/win32 host/private_profile)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check-layers: name the source tree with -DSOURCE_DIR=...")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

# The deepest folder of the layers or of the implementations that holds path ("host/posix" for
# "host/posix/x.h", "host" for "host/files.h"); empty for a path outside them (tests/, bench/).
function(kelvane_folder_of path out)
  set(found "")
  set(found_length 0)
  foreach(folder IN LISTS layers implementations)
    string(LENGTH "${folder}/" length)
    string(SUBSTRING "${path}/" 0 ${length} head)
    if(head STREQUAL "${folder}/" AND length GREATER found_length)
      set(found "${folder}")
      set(found_length ${length})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The highest layer that a file of folder may include from.
function(kelvane_highest_layer_for folder out)
  if(folder IN_LIST implementations)
    list(FIND layers host highest)
  else()
    list(FIND layers "${folder}" highest)
  endif()
  set(${out} ${highest} PARENT_SCOPE)
endfunction()

set(faults "")
# Every source below the libraries' folders, a folder within a layer's folder included (it
# belongs to the deepest layer or implementation that holds it).
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/host/*.h" "${SOURCE_DIR}/host/*.cpp"
     "${SOURCE_DIR}/profile/*.h" "${SOURCE_DIR}/profile/*.cpp" "${SOURCE_DIR}/status_window/*.h"
     "${SOURCE_DIR}/status_window/*.cpp" "${SOURCE_DIR}/monitor/*.h" "${SOURCE_DIR}/monitor/*.cpp")
foreach(source IN LISTS sources)
  get_filename_component(source_folder "${source}" DIRECTORY)
  kelvane_folder_of("${source_folder}" from)
  kelvane_highest_layer_for("${from}" highest)
  file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
    get_filename_component(included_folder "${included}" DIRECTORY)
    kelvane_folder_of("${included_folder}" to)
    list(FIND layers "${to}" to_layer)
    if(to STREQUAL "")
      set(allowed FALSE)  # outside the libraries: a test's or the benchmark's file
    elseif(to IN_LIST implementations)
      # Only an implementation includes another: the layers reach the platform through the
      # host's interfaces alone.
      if(from IN_LIST implementations)
        set(allowed TRUE)
      else()
        set(allowed FALSE)
      endif()
    elseif(to_layer GREATER highest)
      set(allowed FALSE)
    else()
      set(allowed TRUE)
    endif()
    if(NOT allowed)
      list(APPEND faults "  ${source} (${from}) includes ${included}")
    endif()
  endforeach()
endforeach()

if(NOT sources)
  message(FATAL_ERROR "check-layers: no sources in ${SOURCE_DIR}")
endif()
if(faults)
  list(JOIN faults "\n" listed)
  list(JOIN layers " <- " order)
  message(FATAL_ERROR "check-layers: an include runs up the layers (${order}; the "
                      "top CMakeLists.txt draws them):\n${listed}")
endif()
