# Runs the kivo executable as a user does; the lua5.4 interpreter is the peer.
add_dependencies(kivo_bench_project kivo)
target_compile_definitions(kivo_bench_project PRIVATE KIVO_BENCH_KIVO="$<TARGET_FILE:kivo>")
