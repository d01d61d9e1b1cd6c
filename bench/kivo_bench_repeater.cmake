# A compiled `for each` filling a Column through the headless runner's code
# (compiled in), against the same items made and appended natively.
target_sources(kivo_bench_repeater PRIVATE ${PROJECT_SOURCE_DIR}/app/tests/support/project_runner.cpp)
target_link_libraries(kivo_bench_repeater PRIVATE kivo_app kivo_compiler kivo_runtime kivo_vm kivo_core)
# The runner puts media on the stepped test clock.
if(NOT TARGET PkgConfig::GSTREAMER_CHECK)
  pkg_check_modules(GSTREAMER_CHECK REQUIRED IMPORTED_TARGET gstreamer-check-1.0)
endif()
target_sources(kivo_bench_repeater PRIVATE ${PROJECT_SOURCE_DIR}/runtime/tests/support/media_test_clock.cpp)
target_link_libraries(kivo_bench_repeater PRIVATE PkgConfig::GSTREAMER_CHECK)
