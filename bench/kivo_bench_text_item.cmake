# Text items: 60 Texts of 20 KB wrapped at 400 px in Inter Regular 14, laid
# out, recorded and drawn with GL (llvmpipe), against Pango laying out the same
# text and cairo rendering it into an ARGB32 image surface.
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo)
target_link_libraries(kivo_bench_text_item PRIVATE kivo_runtime PkgConfig::PANGOCAIRO)
