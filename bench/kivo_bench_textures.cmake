# Textures: 200 PNGs of 1024 x 1024 loaded through the texture loader (fetch,
# decode and upload off the main thread) against a bare libpng read loop.
pkg_check_modules(LIBPNG_BENCH REQUIRED IMPORTED_TARGET libpng)
target_link_libraries(kivo_bench_textures PRIVATE kivo_runtime kivo_compiler PkgConfig::LIBPNG_BENCH)
