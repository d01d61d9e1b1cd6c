# Input elements: key routing through "Keys" elements and pinches through
# "Gesture.Pinch" elements, each against plain loops over flat arrays.
target_link_libraries(kivo_bench_input_elements PRIVATE kivo_runtime)
