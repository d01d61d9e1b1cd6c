# The theme (ide/toolkit) against plain Color::mix calls.
target_link_libraries(kivo_bench_theme PRIVATE kivo_ide)
