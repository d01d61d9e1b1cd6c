pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.4)
# Compiles through the code generator tests' own driver harness.
target_sources(kivo_bench_codegen PRIVATE ${PROJECT_SOURCE_DIR}/compiler/tests/support/codegen_run.cpp)
target_include_directories(kivo_bench_codegen PRIVATE ${PROJECT_SOURCE_DIR}/compiler/tests)
target_link_libraries(kivo_bench_codegen PRIVATE kivo_compiler PkgConfig::LUA)
