# Editing: the undo database against SQLite's C API, the undo record against
# zlib, and the build manager's keystroke and record replay against a cold
# compile.
target_link_libraries(kivo_bench_editing PRIVATE kivo_ide kivo_runtime PkgConfig::SQLITE3 ZLIB::ZLIB)
