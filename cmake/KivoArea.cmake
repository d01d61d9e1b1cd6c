# Libraries, their test binaries and their layers.
#
# kivo_library(NAME <name> [DIRS <folders...>] [DEPS <targets...>]
#              [TEST_DEPS <targets...>] [TEST_SOURCES <files...>])
#
# The static library kivo_<name>: every .cpp and .c under the DIRS of the
# current source folder (the whole folder when DIRS is not given), except those
# under a tests/ folder. Its GoogleTest binary kivo_<name>_tests: every .cpp
# under tests/<dir>/ for each of the DIRS (the whole tests/ folder when DIRS is
# not given), and the TEST_SOURCES. New files are picked up on the next build
# without editing any CMake file.
#
# Each library is also the next layer of the include check (kivo_layer below):
# its headers may be included only by itself and by the layers that link it.
function(kivo_library)
  cmake_parse_arguments(KA "" "NAME" "DIRS;DEPS;TEST_DEPS;TEST_SOURCES" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  set(lib kivo_${KA_NAME})
  if(KA_DIRS)
    set(source_globs "")
    set(test_globs "")
    foreach(sub ${KA_DIRS})
      if(NOT IS_DIRECTORY ${dir}/${sub})
        message(FATAL_ERROR "${lib}: no folder ${dir}/${sub}")
      endif()
      list(APPEND source_globs ${dir}/${sub}/*.cpp ${dir}/${sub}/*.c)
      list(APPEND test_globs ${dir}/tests/${sub}/*.cpp)
    endforeach()
  else()
    set(source_globs ${dir}/*.cpp ${dir}/*.c)
    set(test_globs ${dir}/tests/*.cpp)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${source_globs})
  list(FILTER sources EXCLUDE REGEX "/tests/")
  if(NOT sources)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${lib}_empty.cpp)
    file(WRITE ${stub} "namespace { [[maybe_unused]] int kivoEmptyArea = 0; }\n")
    set(sources ${stub})
  endif()
  add_library(${lib} STATIC ${sources})
  target_include_directories(${lib} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${lib} PUBLIC ${KA_DEPS})
  set_property(GLOBAL APPEND PROPERTY KIVO_CLAIMED_SOURCES ${sources})

  set(layer_dirs "")
  if(KA_DIRS)
    foreach(sub ${KA_DIRS})
      list(APPEND layer_dirs ${dir}/${sub})
    endforeach()
  else()
    set(layer_dirs ${dir})
  endif()
  kivo_layer(NAME ${KA_NAME} DIRS ${layer_dirs} TARGETS ${lib})

  if(KIVO_BUILD_TESTS)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${test_globs})
    foreach(extra ${KA_TEST_SOURCES})
      get_filename_component(extra ${extra} ABSOLUTE BASE_DIR ${dir})
      list(APPEND tests ${extra})
    endforeach()
    set_property(GLOBAL APPEND PROPERTY KIVO_CLAIMED_SOURCES ${tests})
    if(tests)
      set(testbin ${lib}_tests)
      add_executable(${testbin} ${tests})
      target_include_directories(${testbin} PRIVATE ${dir}/tests)
      target_link_libraries(${testbin} PRIVATE ${lib} ${KA_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
      gtest_discover_tests(${testbin} DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "KIVO_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/testtmp")
    endif()
  endif()
endfunction()

# kivo_area(NAME <area> [DEPS <targets...>] [TEST_DEPS <targets...>])
#
# An area that is one library: kivo_library over the whole folder.
function(kivo_area)
  kivo_library(${ARGN})
endfunction()

# kivo_check_claimed(<folder>)
#
# Fails the configuration when a .cpp or .c under the folder is in no library
# and no test binary, so that a new topic folder cannot drop out of the build.
function(kivo_check_claimed folder)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.c)
  # Without test binaries (the fuzz tree) only the libraries claim sources.
  if(NOT KIVO_BUILD_TESTS)
    list(FILTER all EXCLUDE REGEX "/tests/")
  endif()
  get_property(claimed GLOBAL PROPERTY KIVO_CLAIMED_SOURCES)
  if(claimed)
    list(REMOVE_ITEM all ${claimed})
  endif()
  if(all)
    list(JOIN all "\n  " lines)
    message(FATAL_ERROR "Sources in no library or test binary (add their folder to one in ${folder}/CMakeLists.txt):\n  ${lines}")
  endif()
endfunction()

# kivo_layer(NAME <layer> DIRS <absolute folders...> TARGETS <targets...>)
#
# Registers the next layer of the include check, above every layer registered
# before it. The files under DIRS belong to the layer (the longest folder that
# holds a file decides); the layers it may include are itself and those whose
# targets its TARGETS link, directly or through other targets.
function(kivo_layer)
  cmake_parse_arguments(KL "" "NAME" "DIRS;TARGETS" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY KIVO_LAYERS ${KL_NAME})
  set_property(GLOBAL PROPERTY KIVO_LAYER_${KL_NAME}_DIRS ${KL_DIRS})
  set_property(GLOBAL PROPERTY KIVO_LAYER_${KL_NAME}_TARGETS ${KL_TARGETS})
endfunction()

# kivo_folder_order(NAME <layer> ORDER <places...> [PENDING <folder:later>...])
#
# Orders the folders of a layer for the include check: a file of a folder may
# include headers of its own place and of the places before it, not of those
# after it. A place is one folder, or folders joined by "+" that may include
# each other. Every folder of the layer (tests/ left out) must have a place.
# PENDING names folder pairs whose includes still run back up, each until its
# interface in the lower folder replaces them: the check lets them pass and
# fails once a pair has no such include left, so the list only shrinks.
function(kivo_folder_order)
  cmake_parse_arguments(KF "" "NAME" "ORDER;PENDING" ${ARGN})
  set_property(GLOBAL PROPERTY KIVO_LAYER_${KF_NAME}_FOLDERS ${KF_ORDER})
  set_property(GLOBAL PROPERTY KIVO_LAYER_${KF_NAME}_PENDING ${KF_PENDING})
endfunction()

# Every target that target links, directly or through others, into out.
function(_kivo_link_closure target out)
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo current)
    if(NOT TARGET ${current} OR current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(type ${current} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(iface ${current} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND links ${iface})
    endif()
    foreach(item ${links})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
      if(TARGET ${item})
        list(APPEND todo ${item})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# kivo_include_check()
#
# Called once every layer is registered: writes the layers, their folders and
# what each may include to the build tree, and adds the CTest test
# kivo_include_layers, which runs cmake/KivoIncludeCheck.cmake over the sources.
function(kivo_include_check)
  get_property(layers GLOBAL PROPERTY KIVO_LAYERS)
  set(text "# Written by kivo_include_check(); read by cmake/KivoIncludeCheck.cmake.\n")
  string(APPEND text "set(KIVO_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")\n")
  string(APPEND text "set(KIVO_LAYERS ${layers})\n")
  foreach(layer ${layers})
    get_property(dirs GLOBAL PROPERTY KIVO_LAYER_${layer}_DIRS)
    get_property(targets GLOBAL PROPERTY KIVO_LAYER_${layer}_TARGETS)
    set(reach "")
    foreach(target ${targets})
      _kivo_link_closure(${target} closure)
      list(APPEND reach ${closure})
    endforeach()
    set(allowed "")
    foreach(other ${layers})
      get_property(other_targets GLOBAL PROPERTY KIVO_LAYER_${other}_TARGETS)
      foreach(t ${other_targets})
        if(t IN_LIST reach AND NOT other IN_LIST allowed)
          list(APPEND allowed ${other})
        endif()
      endforeach()
    endforeach()
    set(relative "")
    foreach(d ${dirs})
      file(RELATIVE_PATH r ${PROJECT_SOURCE_DIR} ${d})
      list(APPEND relative ${r})
    endforeach()
    string(APPEND text "set(KIVO_LAYER_${layer}_DIRS ${relative})\n")
    string(APPEND text "set(KIVO_LAYER_${layer}_ALLOWED ${allowed})\n")
    get_property(places GLOBAL PROPERTY KIVO_LAYER_${layer}_FOLDERS)
    if(places)
      string(APPEND text "set(KIVO_LAYER_${layer}_FOLDERS ${places})\n")
    endif()
    get_property(pending GLOBAL PROPERTY KIVO_LAYER_${layer}_PENDING)
    if(pending)
      string(APPEND text "set(KIVO_LAYER_${layer}_PENDING ${pending})\n")
    endif()
  endforeach()
  set(file ${PROJECT_BINARY_DIR}/kivo_layers.cmake)
  file(GENERATE OUTPUT ${file} CONTENT "${text}")
  if(KIVO_BUILD_TESTS)
    add_test(NAME kivo_include_layers
      COMMAND ${CMAKE_COMMAND} -DKIVO_LAYERS_FILE=${file} -P ${PROJECT_SOURCE_DIR}/cmake/KivoIncludeCheck.cmake)
    # GL headers only in runtime/paint/ and the places listed in the script.
    add_test(NAME kivo_gl_includes
      COMMAND ${CMAKE_COMMAND} -DKIVO_SOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/KivoGLIncludeCheck.cmake)
  endif()
endfunction()
