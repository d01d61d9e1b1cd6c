# The environment's graphs recorded and drawn on llvmpipe, against cairo
# drawing the same paths into an ARGB32 surface; a graph's frame history
# against a plain vector with the same trims.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
target_link_libraries(kivo_bench_ide_items PRIVATE kivo_ide kivo_runtime PkgConfig::CAIRO)
