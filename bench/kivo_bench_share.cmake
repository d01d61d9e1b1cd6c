# The core tests' loopback server is the share service; libcurl is the peer.
target_sources(kivo_bench_share PRIVATE ${PROJECT_SOURCE_DIR}/core/tests/support/http_test_server.cpp)
target_include_directories(kivo_bench_share PRIVATE ${PROJECT_SOURCE_DIR}/core/tests)
target_link_libraries(kivo_bench_share PRIVATE PkgConfig::LIBCURL)
# The microscope's flush of watched writes runs a compiled program.
target_link_libraries(kivo_bench_share PRIVATE kivo_link)
