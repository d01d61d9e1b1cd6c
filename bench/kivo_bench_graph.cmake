# Render graph: an overdrawn scene painted through the graph, immediately and
# by cairo; building and optimising the graph at three sizes.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
target_link_libraries(kivo_bench_graph PRIVATE kivo_runtime PkgConfig::CAIRO)
