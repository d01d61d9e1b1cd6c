# Whole compiles from a memory drive, over the built-in component types, and
# the start-up of a compiled program; Lua 5.4 is the peer.
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.4)
target_link_libraries(kivo_bench_compile PRIVATE kivo_compiler kivo_runtime kivo_vm PkgConfig::LUA)
target_compile_definitions(kivo_bench_compile PRIVATE KIVO_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/fixtures")
