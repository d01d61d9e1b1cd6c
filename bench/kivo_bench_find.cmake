# Project search and the quick open's name index against ripgrep, grep,
# find and fzf over the same generated files.
target_link_libraries(kivo_bench_find PRIVATE kivo_ide)
