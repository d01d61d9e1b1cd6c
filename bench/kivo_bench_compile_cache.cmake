# Compiles a project as `kivo -compile` does: the environment's drive of the
# local disk, the built-in component types.
target_link_libraries(kivo_bench_compile_cache PRIVATE kivo_app kivo_compiler kivo_runtime)
