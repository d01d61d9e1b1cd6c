pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.4)
# The hand-built IR programs are the compiler tests' own.
target_sources(kivo_bench_bytecode PRIVATE ${PROJECT_SOURCE_DIR}/compiler/tests/support/isel_programs.cpp)
target_include_directories(kivo_bench_bytecode PRIVATE ${PROJECT_SOURCE_DIR}/compiler/tests)
target_link_libraries(kivo_bench_bytecode PRIVATE kivo_compiler PkgConfig::LUA)
