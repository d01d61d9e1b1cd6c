# The environment's start-up: `kivo -startuptime -open fixtures/ide_shell/hello`
# from its spawn to its "Startup time" line, against a plain XCB and EGL window
# of the same size, on an Xvfb and openbox of the benchmark's own (the tests'
# server helper, compiled in).
target_sources(kivo_bench_environment PRIVATE ${PROJECT_SOURCE_DIR}/core/tests/support/xvfb_server.cpp)
target_include_directories(kivo_bench_environment PRIVATE ${PROJECT_SOURCE_DIR}/core/tests)
target_link_libraries(kivo_bench_environment PRIVATE kivo_core PkgConfig::XCB PkgConfig::EGL PkgConfig::OPENGL)
target_compile_definitions(kivo_bench_environment PRIVATE
  KIVO_BENCH_KIVO="$<TARGET_FILE:kivo>"
  KIVO_BENCH_CHECKOUT="${PROJECT_SOURCE_DIR}/"
  KIVO_BENCH_HELLO="${PROJECT_SOURCE_DIR}/fixtures/ide_shell/hello")
add_dependencies(kivo_bench_environment kivo)
