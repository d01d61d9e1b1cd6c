# Drawn items: compiled "Shader" items drawn with GL (llvmpipe), against the
# same number of Rectangles.
# A script Canvas against cairo executing its recording.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
target_link_libraries(kivo_bench_drawn_items PRIVATE kivo_compiler kivo_runtime kivo_vm PkgConfig::CAIRO)
