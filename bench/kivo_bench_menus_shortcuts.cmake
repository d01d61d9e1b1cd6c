# Shortcut dispatch over window and global actions against a flat array with
# the same answers; a 60-row menu painted by the canvas against Pango and cairo.
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo)
target_link_libraries(kivo_bench_menus_shortcuts PRIVATE kivo_ide PkgConfig::PANGOCAIRO)
