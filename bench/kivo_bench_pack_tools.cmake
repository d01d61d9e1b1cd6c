# Runs the command-line tools as a user does: the kivo executable as a
# process, against unzip and ImageMagick's convert.
add_dependencies(kivo_bench_pack_tools kivo)
target_link_libraries(kivo_bench_pack_tools PRIVATE kivo_core_graphics)
target_compile_definitions(kivo_bench_pack_tools PRIVATE KIVO_EXECUTABLE="$<TARGET_FILE:kivo>")
