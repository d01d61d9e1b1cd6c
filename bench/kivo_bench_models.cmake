# State-machine events against Boost.MSM and Boost.Statechart (header only);
# the project is compiled from a memory drive through the compiler tests'
# support. Boost 1.74's MSM back end does not compile as C++20: its source is
# built as C++17 (the last standard flag wins).
find_package(Boost REQUIRED)
target_sources(kivo_bench_models PRIVATE ${PROJECT_SOURCE_DIR}/compiler/tests/support/project_compile.cpp
  ${PROJECT_SOURCE_DIR}/compiler/tests/support/running_module.cpp ${PROJECT_SOURCE_DIR}/bench/support/models_msm.cpp)
# MSM's headers include Boost headers it has deprecated, each printing a note.
set_source_files_properties(${PROJECT_SOURCE_DIR}/bench/support/models_msm.cpp PROPERTIES COMPILE_OPTIONS -std=c++17
  COMPILE_DEFINITIONS "BOOST_ALLOW_DEPRECATED_HEADERS;BOOST_BIND_GLOBAL_PLACEHOLDERS")
target_include_directories(kivo_bench_models PRIVATE ${PROJECT_SOURCE_DIR}/compiler/tests)
target_link_libraries(kivo_bench_models PRIVATE kivo_compiler Boost::boost)
