# The look-alike bars and cells: a push between two bars recorded on
# llvmpipe against direct paint calls of the same layers, a tab view's polish
# over a compiled program of many pages, and a list cell group grown one cell
# at a time.
target_link_libraries(kivo_bench_bars PRIVATE kivo_compiler kivo_runtime kivo_vm)
