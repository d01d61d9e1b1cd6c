# Runs the kivo executable as a user does; the lua5.4 interpreter is the peer.
add_dependencies(kivo_bench_project kivo)
target_compile_definitions(kivo_bench_project PRIVATE KIVO_BENCH_KIVO="$<TARGET_FILE:kivo>")
# The module a process stored is read as the compiler's module cache reads it.
target_link_libraries(kivo_bench_project PRIVATE kivo_compiler)
