# Maps: a 1280 x 800 map view at zoom 12, bearing 30, panned over tiles
# already loaded from the loopback server, drawn by our engine on llvmpipe
# against cairo compositing the same decoded tiles, turned alike.
pkg_check_modules(CAIRO_BENCH REQUIRED IMPORTED_TARGET cairo)
target_sources(kivo_bench_map PRIVATE ${PROJECT_SOURCE_DIR}/core/tests/support/http_test_server.cpp)
target_include_directories(kivo_bench_map PRIVATE ${PROJECT_SOURCE_DIR}/core/tests)
target_link_libraries(kivo_bench_map PRIVATE kivo_runtime PkgConfig::CAIRO_BENCH)
