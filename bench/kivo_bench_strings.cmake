target_link_libraries(kivo_bench_strings PRIVATE PkgConfig::ICU)
