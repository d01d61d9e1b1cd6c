# The text transform's mappings and edits with thousands of folds, against
# the linear walk over its list.
target_link_libraries(kivo_bench_transform PRIVATE kivo_ide)
