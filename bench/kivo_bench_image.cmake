target_link_libraries(kivo_bench_image PRIVATE PkgConfig::LIBPNG)
