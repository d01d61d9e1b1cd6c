# The canvas: 10,000 Rectangles recorded and drawn with GL (llvmpipe), against
# cairo drawing the same into an image surface.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
target_link_libraries(kivo_bench_canvas PRIVATE kivo_runtime PkgConfig::CAIRO)
