# Item geometry: point mapping against cairo's affine matrices, anchored
# items against plain C++; the anchor bindings are hand-made bytecode built
# with the tests' assembler. Every source in bench/item_geometry/ (the focus
# moves) is part of the same executable.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
file(GLOB item_geometry_extra CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/item_geometry/*.cpp)
target_sources(kivo_bench_item_geometry PRIVATE
  ${item_geometry_extra}
  ${PROJECT_SOURCE_DIR}/vm/tests/support/bytecode_assembler.cpp
  ${PROJECT_SOURCE_DIR}/runtime/tests/support/anchor_bindings.cpp)
target_include_directories(kivo_bench_item_geometry PRIVATE
  ${PROJECT_SOURCE_DIR}/vm/tests
  ${PROJECT_SOURCE_DIR}/runtime/tests)
target_link_libraries(kivo_bench_item_geometry PRIVATE kivo_runtime PkgConfig::CAIRO)
