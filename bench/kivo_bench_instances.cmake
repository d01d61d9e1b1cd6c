pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.4)
# Projects are compiled from a memory drive through the compiler tests' support.
target_sources(kivo_bench_instances PRIVATE ${PROJECT_SOURCE_DIR}/compiler/tests/support/project_compile.cpp)
target_include_directories(kivo_bench_instances PRIVATE ${PROJECT_SOURCE_DIR}/compiler/tests)
target_link_libraries(kivo_bench_instances PRIVATE kivo_compiler PkgConfig::LUA)
