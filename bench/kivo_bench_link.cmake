# The preview server and its link drive; libuv reads and frames the same
# streams.
target_link_libraries(kivo_bench_link PRIVATE kivo_link)
pkg_check_modules(LIBUV REQUIRED IMPORTED_TARGET libuv)
target_link_libraries(kivo_bench_link PRIVATE PkgConfig::LIBUV)
