# The script standard library; SQLite's C API and Lua 5.4 are the peers.
pkg_check_modules(LUA54 REQUIRED IMPORTED_TARGET lua5.4)
target_link_libraries(kivo_bench_stdlib PRIVATE kivo_vm PkgConfig::LUA54 PkgConfig::SQLITE3)
