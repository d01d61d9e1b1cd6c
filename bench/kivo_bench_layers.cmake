# Layers: translucent groups and cached layers through off-screen targets
# (llvmpipe), and the scaled copy of a layer, against cairo's groups, cached
# image surfaces and bilinear scaling steps.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
target_link_libraries(kivo_bench_layers PRIVATE kivo_runtime PkgConfig::CAIRO)
