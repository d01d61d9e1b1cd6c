# Blurs: the one-dimensional program and the blur layer against libvips's
# Gaussian blur of the same picture.
pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips)
target_link_libraries(kivo_bench_effects PRIVATE kivo_runtime PkgConfig::VIPS)
