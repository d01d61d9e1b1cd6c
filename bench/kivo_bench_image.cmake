pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
target_link_libraries(kivo_bench_image PRIVATE PkgConfig::LIBPNG PkgConfig::LIBDEFLATE ZLIB::ZLIB)
