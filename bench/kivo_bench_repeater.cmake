# A compiled `for each` filling a Column through the headless runner's code
# (compiled in), against the same items made and appended natively.
target_sources(kivo_bench_repeater PRIVATE ${PROJECT_SOURCE_DIR}/app/tests/support/project_runner.cpp)
target_link_libraries(kivo_bench_repeater PRIVATE kivo_app kivo_compiler kivo_runtime kivo_vm kivo_core)
