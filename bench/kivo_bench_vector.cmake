# Vector painter: 5,000 mixed paths tessellated and drawn on llvmpipe, against
# cairo drawing the same paths into an ARGB32 image surface.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
target_link_libraries(kivo_bench_vector PRIVATE kivo_runtime PkgConfig::CAIRO)
