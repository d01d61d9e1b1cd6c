# Drawn items: compiled "Shader" items drawn with GL (llvmpipe), against the
# same number of Rectangles.
target_link_libraries(kivo_bench_drawn_items PRIVATE kivo_compiler kivo_runtime kivo_vm)
