# The include check, run by CTest as kivo_include_layers:
#   cmake -DKIVO_LAYERS_FILE=<build>/kivo_layers.cmake -P cmake/KivoIncludeCheck.cmake
#
# Every header and source of a layer (the folders that kivo_include_check()
# wrote, tests/ folders left out) may include, by its "area/topic/file.h"
# path, only headers of its own layer and of the layers it links. A header
# belongs to the layer of the longest folder that holds it; includes of files
# in no layer (system headers, test support, generated files) are not checked.
# Fails listing every offending include with the layer it reaches.
#
# A layer that orders its folders (kivo_folder_order) is checked inside too:
# a file may include headers of its own folder's place and of the places
# before it, and every folder of the layer must have a place. A pending pair
# (folder:later) may still include back up; a pending pair with no such
# include left fails, so that its line is removed.
cmake_minimum_required(VERSION 3.25)

if(NOT KIVO_LAYERS_FILE OR NOT EXISTS "${KIVO_LAYERS_FILE}")
  message(FATAL_ERROR "KivoIncludeCheck: pass -DKIVO_LAYERS_FILE=<build>/kivo_layers.cmake")
endif()
include("${KIVO_LAYERS_FILE}")

# Folder -> layer, longest folders first so that the first match decides.
set(folders "")
set(rank 0)
foreach(layer ${KIVO_LAYERS})
  set(rank_${layer} ${rank})
  math(EXPR rank "${rank} + 1")
  foreach(d ${KIVO_LAYER_${layer}_DIRS})
    list(APPEND folders "${d}")
    set(layer_of_${d} ${layer})
  endforeach()
endforeach()
set(by_length "")
foreach(d ${folders})
  string(LENGTH "${d}" n)
  math(EXPR key "100000 - ${n}")
  list(APPEND by_length "${key}|${d}")
endforeach()
list(SORT by_length)
set(folders "")
foreach(entry ${by_length})
  string(REGEX REPLACE "^[0-9]+\\|" "" d "${entry}")
  list(APPEND folders "${d}")
endforeach()

# The place of every ordered folder: place_<layer>_<folder> is its index.
foreach(layer ${KIVO_LAYERS})
  set(index 0)
  foreach(place ${KIVO_LAYER_${layer}_FOLDERS})
    string(REPLACE "+" ";" members "${place}")
    foreach(folder ${members})
      set(place_${layer}_${folder} ${index})
    endforeach()
    math(EXPR index "${index} + 1")
  endforeach()
endforeach()

# The folder of path below the layer's folders (its first component there),
# or empty for a file directly in one of them.
macro(kivo_folder_of layer path out)
  set(${out} "")
  foreach(d ${KIVO_LAYER_${layer}_DIRS})
    string(LENGTH "${d}/" dl)
    string(SUBSTRING "${path}" 0 ${dl} head)
    if(head STREQUAL "${d}/")
      string(SUBSTRING "${path}" ${dl} -1 rest)
      if(rest MATCHES "^([^/]+)/")
        set(${out} "${CMAKE_MATCH_1}")
      endif()
      break()
    endif()
  endforeach()
endmacro()

# The layer of a path relative to the source folder, or empty.
macro(kivo_layer_of path out)
  set(${out} "")
  foreach(d ${folders})
    string(LENGTH "${d}/" dl)
    string(SUBSTRING "${path}" 0 ${dl} head)
    if(head STREQUAL "${d}/")
      set(${out} ${layer_of_${d}})
      break()
    endif()
  endforeach()
endmacro()

set(failures "")
set(checked 0)
foreach(layer ${KIVO_LAYERS})
  foreach(d ${KIVO_LAYER_${layer}_DIRS})
    file(GLOB_RECURSE files RELATIVE "${KIVO_SOURCE_DIR}"
      "${KIVO_SOURCE_DIR}/${d}/*.h" "${KIVO_SOURCE_DIR}/${d}/*.hpp"
      "${KIVO_SOURCE_DIR}/${d}/*.cpp" "${KIVO_SOURCE_DIR}/${d}/*.c"
      "${KIVO_SOURCE_DIR}/${d}/*.def" "${KIVO_SOURCE_DIR}/${d}/*.inc" "${KIVO_SOURCE_DIR}/${d}/*.y")
    foreach(f ${files})
      if(f MATCHES "(^|/)tests/")
        continue()
      endif()
      # A file in a nested folder of another layer is checked as that layer's.
      kivo_layer_of("${f}" own)
      if(NOT own STREQUAL layer)
        continue()
      endif()
      math(EXPR checked "${checked} + 1")
      set(own_place "")
      if(KIVO_LAYER_${layer}_FOLDERS)
        kivo_folder_of(${layer} "${f}" own_folder)
        if(NOT own_folder STREQUAL "" AND DEFINED place_${layer}_${own_folder})
          set(own_place ${place_${layer}_${own_folder}})
        elseif(NOT own_folder STREQUAL "")
          list(APPEND failures "${f}: folder ${own_folder} has no place in the folder order of ${layer}")
        endif()
      endif()
      file(STRINGS "${KIVO_SOURCE_DIR}/${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
      foreach(line ${lines})
        if(NOT line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
          continue()
        endif()
        set(target "${CMAKE_MATCH_1}")
        kivo_layer_of("${target}" reached)
        if(reached STREQUAL layer AND NOT own_place STREQUAL "")
          kivo_folder_of(${layer} "${target}" target_folder)
          if(DEFINED place_${layer}_${target_folder} AND place_${layer}_${target_folder} GREATER own_place
             AND "${own_folder}:${target_folder}" IN_LIST KIVO_LAYER_${layer}_PENDING)
            list(APPEND pending_seen_${layer} "${own_folder}:${target_folder}")
          elseif(DEFINED place_${layer}_${target_folder} AND place_${layer}_${target_folder} GREATER own_place)
            list(JOIN KIVO_LAYER_${layer}_FOLDERS " < " folder_order)
            list(APPEND failures
              "${f}: includes ${target} of folder ${target_folder}, a later folder of ${layer} (${folder_order})")
          endif()
        endif()
        if(NOT reached OR reached STREQUAL layer)
          continue()
        endif()
        if(reached IN_LIST KIVO_LAYER_${layer}_ALLOWED AND NOT rank_${reached} GREATER rank_${layer})
          continue()
        endif()
        if(rank_${reached} GREATER rank_${layer})
          set(why "a higher layer")
        else()
          set(why "a layer that ${layer} does not link")
        endif()
        list(JOIN KIVO_LAYER_${layer}_ALLOWED ", " may)
        list(APPEND failures "${f}: includes ${target} of ${reached}, ${why} (${layer} may include: ${may})")
      endforeach()
    endforeach()
  endforeach()
endforeach()

foreach(layer ${KIVO_LAYERS})
  foreach(pair ${KIVO_LAYER_${layer}_PENDING})
    if(NOT pair IN_LIST pending_seen_${layer})
      list(APPEND failures "${layer}: the pending pair ${pair} includes back up no more: remove it from kivo_folder_order")
    endif()
  endforeach()
endforeach()

list(JOIN KIVO_LAYERS " < " order)
if(failures)
  list(LENGTH failures count)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "Include check (${order}): ${count} include(s) reach a layer they may not:\n  ${text}")
endif()
message(STATUS "Include check (${order}): ${checked} files, no include reaches a layer it may not")
