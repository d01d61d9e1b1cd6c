# Play mode: the kivo executable's first frame against a plain XCB and EGL
# window, and the window layer's frames against an offscreen paint, on an Xvfb
# of the benchmark's own (the tests' server and client helpers, compiled in).
target_sources(kivo_bench_play PRIVATE
  ${PROJECT_SOURCE_DIR}/core/tests/support/xvfb_server.cpp
  ${PROJECT_SOURCE_DIR}/core/tests/support/x11_test_client.cpp)
target_include_directories(kivo_bench_play PRIVATE ${PROJECT_SOURCE_DIR}/core/tests)
target_link_libraries(kivo_bench_play PRIVATE kivo_ide PkgConfig::XCB PkgConfig::EGL PkgConfig::OPENGL)
target_compile_definitions(kivo_bench_play PRIVATE
  KIVO_BENCH_KIVO="$<TARGET_FILE:kivo>"
  KIVO_BENCH_HELLO="${PROJECT_SOURCE_DIR}/fixtures/run/hello/App.kivo")
add_dependencies(kivo_bench_play kivo)
