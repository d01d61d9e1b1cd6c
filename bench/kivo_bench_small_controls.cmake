# Small look-alike controls: progress capsules, iOS 12 steppers, Material
# ripples and text-field containers, recorded and drawn on llvmpipe, against
# cairo drawing the same capsules, outlines, circles and paths into an
# ARGB32 surface.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
target_link_libraries(kivo_bench_small_controls PRIVATE kivo_runtime PkgConfig::CAIRO)
