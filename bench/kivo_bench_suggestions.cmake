# Suggestion and symbol requests on a generated 5,000-line file, and its full
# compile; Lua 5.4 is the peer.
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.4)
target_link_libraries(kivo_bench_suggestions PRIVATE kivo_compiler kivo_runtime kivo_vm PkgConfig::LUA)
