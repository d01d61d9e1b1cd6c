# The built-in modules' component sources (runtime/modules/<Module>/*.kivo),
# embedded in kivo_core_base's read-only data at build time and served by the
# built-in drive under ":/<Module>/". The list is read at configure time; the
# bytes at build time (each object depends on its files).
file(GLOB _module_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/runtime/modules/*/*.kivo)
list(SORT _module_sources)
set(_modules_asm "/* The built-in modules' component sources in read-only data. */\n    .section .rodata\n")
set(_modules_table "// Generated: the built-in modules' component sources.\n#include \"core/fs/builtin_modules.h\"\n\n")
set(_modules_rows "")
set(_index 0)
foreach(source IN LISTS _module_sources)
  file(RELATIVE_PATH _relative ${PROJECT_SOURCE_DIR}/runtime/modules ${source})
  string(APPEND _modules_asm "    .global kivo_module_file_${_index}\n    .global kivo_module_file_${_index}_end\n"
    "kivo_module_file_${_index}:\n    .incbin \"${source}\"\nkivo_module_file_${_index}_end:\n    .byte 0\n")
  string(APPEND _modules_table "extern \"C\" const char kivo_module_file_${_index}[];\n"
    "extern \"C\" const char kivo_module_file_${_index}_end[];\n")
  string(APPEND _modules_rows "    {\":/${_relative}\", kivo_module_file_${_index}, kivo_module_file_${_index}_end},\n")
  math(EXPR _index "${_index} + 1")
endforeach()
string(APPEND _modules_asm "    .section .note.GNU-stack,\"\",@progbits\n")
if(_index EQUAL 0)
  message(FATAL_ERROR "No built-in module sources under runtime/modules")
endif()
string(APPEND _modules_table "\nconst BuiltinModuleFile kBuiltinModuleFiles[] = {\n${_modules_rows}};\n"
  "const int kBuiltinModuleFileCount = int(sizeof kBuiltinModuleFiles / sizeof kBuiltinModuleFiles[0]);\n")
set(_modules_asm_file ${PROJECT_BINARY_DIR}/generated/core/fs/builtin_modules.S)
set(_modules_cpp_file ${PROJECT_BINARY_DIR}/generated/core/fs/builtin_modules_table.cpp)
file(CONFIGURE OUTPUT ${_modules_asm_file} CONTENT "${_modules_asm}" @ONLY)
file(CONFIGURE OUTPUT ${_modules_cpp_file} CONTENT "${_modules_table}" @ONLY)
set_source_files_properties(${_modules_asm_file} PROPERTIES OBJECT_DEPENDS "${_module_sources}")
enable_language(ASM)
target_sources(kivo_core_base PRIVATE ${_modules_asm_file} ${_modules_cpp_file})
