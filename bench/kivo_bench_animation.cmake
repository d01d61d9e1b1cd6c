# Tweens on the canvas clock against a plain loop over the same easing functions.
target_link_libraries(kivo_bench_animation PRIVATE kivo_runtime)
