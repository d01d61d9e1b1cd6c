pkg_check_modules(RAPIDJSON REQUIRED IMPORTED_TARGET RapidJSON)
target_link_libraries(kivo_bench_json_model PRIVATE PkgConfig::RAPIDJSON)
# RapidJSON's SSE2 scans of white space and plain strings, as our parser has.
target_compile_definitions(kivo_bench_json_model PRIVATE RAPIDJSON_SSE2)
pkg_check_modules(SIMDJSON REQUIRED IMPORTED_TARGET simdjson)
target_link_libraries(kivo_bench_json_model PRIVATE PkgConfig::SIMDJSON)
# Models are made natively, their schema laid out by the compiler tests' support.
target_sources(kivo_bench_json_model PRIVATE ${PROJECT_SOURCE_DIR}/compiler/tests/support/json_model_tables.cpp)
target_include_directories(kivo_bench_json_model PRIVATE ${PROJECT_SOURCE_DIR}/compiler/tests ${PROJECT_SOURCE_DIR}/core/tests)
target_link_libraries(kivo_bench_json_model PRIVATE kivo_compiler kivo_vm)
