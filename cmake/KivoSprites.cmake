# The built-in sprite atlas (drawn once by tools/draw_sprite_atlas.cpp, checked
# in) goes into the run time's read-only data.
set(KIVO_SPRITES_PNG ${PROJECT_SOURCE_DIR}/runtime/paint/builtin_sprites.png)
set(_sprites_asm ${PROJECT_BINARY_DIR}/generated/runtime/paint/builtin_sprites.S)
configure_file(${PROJECT_SOURCE_DIR}/runtime/paint/builtin_sprites.S.in ${_sprites_asm} @ONLY)
set_source_files_properties(${_sprites_asm} PROPERTIES OBJECT_DEPENDS ${KIVO_SPRITES_PNG})
enable_language(ASM)
target_sources(kivo_runtime PRIVATE ${_sprites_asm})
