# Vector painter: 5,000 mixed paths tessellated and drawn on llvmpipe, against
# cairo drawing the same paths into an ARGB32 image surface; the filled paths'
# tessellation against the GLU tessellator.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(GLU REQUIRED IMPORTED_TARGET glu)
target_sources(kivo_bench_vector PRIVATE ${PROJECT_SOURCE_DIR}/bench/support/glu_tessellation.cpp)
target_link_libraries(kivo_bench_vector PRIVATE kivo_runtime PkgConfig::CAIRO PkgConfig::GLU)
