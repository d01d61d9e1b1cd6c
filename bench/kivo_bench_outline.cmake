# The code outline: keystrokes with the outline following the cursor and the
# error bars on, and the outline's refresh against Lua's loading of a file of
# the same size.
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.4)
target_link_libraries(kivo_bench_outline PRIVATE kivo_ide kivo_runtime kivo_compiler PkgConfig::LUA)
