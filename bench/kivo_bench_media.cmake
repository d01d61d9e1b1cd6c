# Media: a Video playing a 10 s 1080p clip in real time on the canvas (less
# a Rectangle scene)
# against playbin into an RGBA appsink; the core tests' loopback server
# serves the clip to both.
pkg_check_modules(GST_BENCH REQUIRED IMPORTED_TARGET gstreamer-1.0 gstreamer-app-1.0 gstreamer-video-1.0)
target_sources(kivo_bench_media PRIVATE ${PROJECT_SOURCE_DIR}/core/tests/support/http_test_server.cpp)
target_include_directories(kivo_bench_media PRIVATE ${PROJECT_SOURCE_DIR}/core/tests)
target_link_libraries(kivo_bench_media PRIVATE kivo_runtime PkgConfig::GST_BENCH)
