# The core tests' loopback server answers the requests.
target_sources(kivo_bench_http PRIVATE ${PROJECT_SOURCE_DIR}/core/tests/support/http_test_server.cpp)
target_include_directories(kivo_bench_http PRIVATE ${PROJECT_SOURCE_DIR}/core/tests)
target_link_libraries(kivo_bench_http PRIVATE PkgConfig::LIBCURL)
