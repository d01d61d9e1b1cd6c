pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.4)
# Projects are compiled through the meta-object pass tests' own fixture.
target_sources(kivo_bench_resolve_pass PRIVATE ${PROJECT_SOURCE_DIR}/compiler/tests/support/meta_pass_fixture.cpp)
target_include_directories(kivo_bench_resolve_pass PRIVATE ${PROJECT_SOURCE_DIR}/compiler/tests)
target_link_libraries(kivo_bench_resolve_pass PRIVATE kivo_compiler PkgConfig::LUA)
