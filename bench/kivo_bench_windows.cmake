# The window layer against SDL2 in the same binary: frames of a window with
# one rectangle, a burst of keys through XTEST, and the idle process, each
# under an Xvfb of the benchmark's own.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
target_sources(kivo_bench_windows PRIVATE
  ${PROJECT_SOURCE_DIR}/core/tests/support/xvfb_server.cpp
  ${PROJECT_SOURCE_DIR}/core/tests/support/x11_test_client.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/sdl_x11_window.cpp)
target_include_directories(kivo_bench_windows PRIVATE ${PROJECT_SOURCE_DIR}/core/tests)
target_link_libraries(kivo_bench_windows PRIVATE kivo_ide PkgConfig::SDL2 PkgConfig::XCB)
