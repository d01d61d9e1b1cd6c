# Lists: list views over native models of many rows flung and jumped, against a
# fill over a vector of heights.
target_link_libraries(kivo_bench_lists PRIVATE kivo_runtime)
