pkg_check_modules(RAPIDJSON REQUIRED IMPORTED_TARGET RapidJSON)
pkg_check_modules(JSONPARSER REQUIRED IMPORTED_TARGET json-parser)
target_link_libraries(kivo_bench_json PRIVATE PkgConfig::RAPIDJSON)
target_link_libraries(kivo_bench_json PRIVATE PkgConfig::JSONPARSER)
pkg_check_modules(SIMDJSON REQUIRED IMPORTED_TARGET simdjson)
target_link_libraries(kivo_bench_json PRIVATE PkgConfig::SIMDJSON)
# The script member Json.parse is called through hand-made bytecode.
target_sources(kivo_bench_json PRIVATE
  ${PROJECT_SOURCE_DIR}/vm/tests/support/bytecode_assembler.cpp
  ${PROJECT_SOURCE_DIR}/vm/tests/support/bytecode_program.cpp)
target_include_directories(kivo_bench_json PRIVATE ${PROJECT_SOURCE_DIR}/vm/tests)
target_link_libraries(kivo_bench_json PRIVATE kivo_vm)
