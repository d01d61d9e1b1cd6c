# The look-alike controls: segmented controls in both looks and knobs with
# cached shadows, recorded and drawn on llvmpipe, against cairo drawing the
# same bodies, outlines and stretched shadow images into an ARGB32 surface.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
target_link_libraries(kivo_bench_controls PRIVATE kivo_runtime PkgConfig::CAIRO)
