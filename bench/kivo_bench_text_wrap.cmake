# One long wrapped paragraph: layout, typing and a large paste, against Pango.
pkg_check_modules(PANGOFT2 REQUIRED IMPORTED_TARGET pangoft2)
target_link_libraries(kivo_bench_text_wrap PRIVATE PkgConfig::PANGOFT2)
