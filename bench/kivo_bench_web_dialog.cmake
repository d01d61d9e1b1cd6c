# The web dialog against a bare WebKitGTK view in a GTK window run by GLib's
# own loop, each side in a process of its own on an Xvfb of the benchmark's
# own, inside dbus-run-session; pages come from the tests' loopback server.
target_sources(kivo_bench_web_dialog PRIVATE
  ${PROJECT_SOURCE_DIR}/core/tests/support/xvfb_server.cpp
  ${PROJECT_SOURCE_DIR}/core/tests/support/http_test_server.cpp)
target_include_directories(kivo_bench_web_dialog PRIVATE ${PROJECT_SOURCE_DIR}/core/tests)
target_link_libraries(kivo_bench_web_dialog PRIVATE kivo_runtime)
# The peer's GTK and WebKit calls go through the run time's table of entries
# bound on first call, as ours do, so that both sides load WebKit the same
# way; only GLib's loop is linked.
pkg_check_modules(WEBKITGTK REQUIRED webkit2gtk-4.1)
target_include_directories(kivo_bench_web_dialog SYSTEM PRIVATE ${WEBKITGTK_INCLUDE_DIRS})
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
target_link_libraries(kivo_bench_web_dialog PRIVATE PkgConfig::GLIB)
