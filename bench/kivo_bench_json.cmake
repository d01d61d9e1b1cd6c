pkg_check_modules(RAPIDJSON REQUIRED IMPORTED_TARGET RapidJSON)
pkg_check_modules(JSONPARSER REQUIRED IMPORTED_TARGET json-parser)
target_link_libraries(kivo_bench_json PRIVATE PkgConfig::RAPIDJSON)
target_link_libraries(kivo_bench_json PRIVATE PkgConfig::JSONPARSER)
