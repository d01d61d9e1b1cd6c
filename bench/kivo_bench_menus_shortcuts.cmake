# Shortcut dispatch over window and global actions against a flat array with
# the same answers.
target_link_libraries(kivo_bench_menus_shortcuts PRIVATE kivo_ide)
