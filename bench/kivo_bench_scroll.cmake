# Scrolling: scroll engines against a struct-loop floor, and scroll views of
# many children flung.
target_link_libraries(kivo_bench_scroll PRIVATE kivo_runtime)
