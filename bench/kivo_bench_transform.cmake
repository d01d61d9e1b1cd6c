# The text transform's mappings and edits with thousands of folds, against
# the linear walk over its list (the tests' oracle).
target_link_libraries(kivo_bench_transform PRIVATE kivo_ide)
target_sources(kivo_bench_transform PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../ide/tests/support/transform_walk.cpp)
