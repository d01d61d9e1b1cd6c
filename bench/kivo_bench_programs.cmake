# Times kivo_test_runner and lua5.4 as whole processes: the benchmark needs
# the runner of this build (the tests' target) and lua5.4 on the path.
if(TARGET kivo_test_runner)
  target_compile_definitions(kivo_bench_programs PRIVATE KIVO_BENCH_RUNNER="$<TARGET_FILE:kivo_test_runner>")
  add_dependencies(kivo_bench_programs kivo_test_runner)
else()
  target_compile_definitions(kivo_bench_programs PRIVATE KIVO_BENCH_RUNNER="")
endif()
