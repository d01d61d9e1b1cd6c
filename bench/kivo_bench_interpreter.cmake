# The test assembler and bare program harness build the bytecode; Lua 5.4 is the peer.
pkg_check_modules(LUA54 REQUIRED IMPORTED_TARGET lua5.4)
target_sources(kivo_bench_interpreter PRIVATE
  ${PROJECT_SOURCE_DIR}/vm/tests/support/bytecode_assembler.cpp
  ${PROJECT_SOURCE_DIR}/vm/tests/support/bytecode_program.cpp)
target_include_directories(kivo_bench_interpreter PRIVATE ${PROJECT_SOURCE_DIR}/vm/tests)
target_link_libraries(kivo_bench_interpreter PRIVATE kivo_vm PkgConfig::LUA54)
