pkg_check_modules(RAPIDJSON REQUIRED IMPORTED_TARGET RapidJSON)
target_link_libraries(kivo_bench_json_model PRIVATE PkgConfig::RAPIDJSON)
# Models are made natively, their schema laid out by the compiler tests' support.
target_sources(kivo_bench_json_model PRIVATE ${PROJECT_SOURCE_DIR}/compiler/tests/support/json_model_tables.cpp)
target_include_directories(kivo_bench_json_model PRIVATE ${PROJECT_SOURCE_DIR}/compiler/tests ${PROJECT_SOURCE_DIR}/core/tests)
target_link_libraries(kivo_bench_json_model PRIVATE kivo_compiler kivo_vm)
