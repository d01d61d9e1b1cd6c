# Runs the headless runner's code in its own child processes (the runner's
# source is compiled in, so the benchmark builds without the tests); times
# kivo_test_runner too when the tests are built.
target_sources(kivo_bench_startup PRIVATE ${PROJECT_SOURCE_DIR}/app/tests/support/project_runner.cpp)
target_link_libraries(kivo_bench_startup PRIVATE kivo_app kivo_compiler kivo_runtime kivo_vm kivo_core)
# The runner puts media on the stepped test clock.
if(NOT TARGET PkgConfig::GSTREAMER_CHECK)
  pkg_check_modules(GSTREAMER_CHECK REQUIRED IMPORTED_TARGET gstreamer-check-1.0)
endif()
target_sources(kivo_bench_startup PRIVATE ${PROJECT_SOURCE_DIR}/runtime/tests/support/media_test_clock.cpp)
target_link_libraries(kivo_bench_startup PRIVATE PkgConfig::GSTREAMER_CHECK)
if(TARGET kivo_test_runner)
  target_compile_definitions(kivo_bench_startup PRIVATE KIVO_BENCH_RUNNER="$<TARGET_FILE:kivo_test_runner>")
else()
  target_compile_definitions(kivo_bench_startup PRIVATE KIVO_BENCH_RUNNER="")
endif()
