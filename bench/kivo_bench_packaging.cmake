# Packs and watches through the environment's drive of the local disk.
target_link_libraries(kivo_bench_packaging PRIVATE kivo_ide)
