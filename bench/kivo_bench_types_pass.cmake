pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.4)
target_link_libraries(kivo_bench_types_pass PRIVATE kivo_compiler PkgConfig::LUA)
