# Input: KRegion against pixman's 32-bit regions, touch delivery over large
# item trees, and the hover refresh.
target_link_libraries(kivo_bench_input PRIVATE kivo_runtime PkgConfig::PIXMAN)
