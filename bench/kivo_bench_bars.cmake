# The look-alike bars and cells: a list cell group grown one cell at a time.
target_link_libraries(kivo_bench_bars PRIVATE kivo_runtime)
