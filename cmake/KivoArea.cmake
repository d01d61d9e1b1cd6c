# kivo_area(NAME <area> [DEPS <targets...>] [TEST_DEPS <targets...>])
#
# One static library per area: every .cpp under <area>/ except those under a
# tests/ folder. One GoogleTest binary per area: every .cpp under <area>/tests/,
# test-only helpers under <area>/tests/support included. New files are picked
# up on the next build without editing any CMake file.
function(kivo_area)
  cmake_parse_arguments(KA "" "NAME" "DEPS;TEST_DEPS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  list(FILTER sources EXCLUDE REGEX "/tests/")
  set(lib kivo_${KA_NAME})
  if(NOT sources)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${lib}_empty.cpp)
    file(WRITE ${stub} "namespace { [[maybe_unused]] int kivoEmptyArea = 0; }\n")
    set(sources ${stub})
  endif()
  add_library(${lib} STATIC ${sources})
  target_include_directories(${lib} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${lib} PUBLIC ${KA_DEPS})

  if(KIVO_BUILD_TESTS)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${dir}/tests/*.cpp)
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
