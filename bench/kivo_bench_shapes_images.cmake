# Shapes and pictures: ellipses, arcs, images and sprite frames recorded and
# drawn on llvmpipe, against cairo drawing the same into an ARGB32 surface.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
target_link_libraries(kivo_bench_shapes_images PRIVATE kivo_runtime PkgConfig::CAIRO)
