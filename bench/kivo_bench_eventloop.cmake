pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
target_link_libraries(kivo_bench_eventloop PRIVATE PkgConfig::GLIB)
pkg_check_modules(LIBUV REQUIRED IMPORTED_TARGET libuv)
target_link_libraries(kivo_bench_eventloop PRIVATE PkgConfig::LIBUV)
