target_link_libraries(kivo_bench_item_geometry PRIVATE kivo_runtime)
# The focus move benchmark lives in a source of its own.
target_sources(kivo_bench_item_geometry PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/item_geometry/focus_move.cpp)
