# KivoForeach in the process; GNU sed and grep are the peers, run as processes.
target_link_libraries(kivo_bench_migrations PRIVATE kivo_ide)
