# State-machine events against Boost.Statechart (header only); the project is
# compiled from a memory drive through the compiler tests' support.
find_package(Boost REQUIRED)
target_sources(kivo_bench_models PRIVATE ${PROJECT_SOURCE_DIR}/compiler/tests/support/project_compile.cpp
  ${PROJECT_SOURCE_DIR}/compiler/tests/support/running_module.cpp)
target_include_directories(kivo_bench_models PRIVATE ${PROJECT_SOURCE_DIR}/compiler/tests)
target_link_libraries(kivo_bench_models PRIVATE kivo_compiler Boost::boost)
