# Compiles a project as `kivo -compile` does: the environment's drive of the
# local disk, the built-in component types.
target_link_libraries(kivo_bench_compile_cache PRIVATE kivo_app kivo_compiler kivo_runtime)
# New `kivo -compile` processes: the executable as a user runs it.
add_dependencies(kivo_bench_compile_cache kivo)
target_compile_definitions(kivo_bench_compile_cache PRIVATE KIVO_BENCH_KIVO="$<TARGET_FILE:kivo>")
