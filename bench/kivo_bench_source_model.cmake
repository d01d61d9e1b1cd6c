# The source model: a designer gesture against libxml2 editing and writing
# out the same objects, undo and redo against a gap buffer, the undo record
# against zlib.
pkg_check_modules(LIBXML REQUIRED IMPORTED_TARGET libxml-2.0)
target_link_libraries(kivo_bench_source_model PRIVATE kivo_ide PkgConfig::LIBXML ZLIB::ZLIB)
