pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.4)
# Compiles through the code generator tests' own driver harness.
target_sources(kivo_bench_codegen PRIVATE ${PROJECT_SOURCE_DIR}/compiler/tests/support/codegen_run.cpp)
target_include_directories(kivo_bench_codegen PRIVATE ${PROJECT_SOURCE_DIR}/compiler/tests)
target_link_libraries(kivo_bench_codegen PRIVATE kivo_compiler PkgConfig::LUA)
# The method cases run whole modules through the headless runner's code
# (compiled in).
target_sources(kivo_bench_codegen PRIVATE ${PROJECT_SOURCE_DIR}/app/tests/support/project_runner.cpp)
target_link_libraries(kivo_bench_codegen PRIVATE kivo_app kivo_runtime kivo_vm kivo_core)
# The runner puts media on the stepped test clock.
if(NOT TARGET PkgConfig::GSTREAMER_CHECK)
  pkg_check_modules(GSTREAMER_CHECK REQUIRED IMPORTED_TARGET gstreamer-check-1.0)
endif()
target_sources(kivo_bench_codegen PRIVATE ${PROJECT_SOURCE_DIR}/runtime/tests/support/media_test_clock.cpp)
target_link_libraries(kivo_bench_codegen PRIVATE PkgConfig::GSTREAMER_CHECK)
