# The code editor's keystroke, undo and redo against a gap buffer with Pango
# laying out the changed line and cairo painting the visible lines.
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo cairo)
target_link_libraries(kivo_bench_code_editor PRIVATE kivo_ide kivo_runtime PkgConfig::PANGOCAIRO)
