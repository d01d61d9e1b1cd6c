# The canvas's frame loop: Canvas::advance with 1,000 per-frame callbacks.
target_link_libraries(kivo_bench_frame_loop PRIVATE kivo_runtime)
