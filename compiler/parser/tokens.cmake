# Writes the grammar bison reads: kivo.y with its "@tokens" line replaced by
# one %token line per row of tokens.def, so the token list is written once.
#   cmake -DGRAMMAR=kivo.y -DTOKENS=tokens.def -DOUTPUT=kivo_grammar.y -P tokens.cmake
#
# T_EOF (row 0) gets no line: bison numbers the end of input 0 itself. The
# rows must be numbered 0, 1, 2, ... in order; any other row fails the build
# with its line.

cmake_minimum_required(VERSION 3.25)

foreach(var GRAMMAR TOKENS OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "tokens.cmake: -D${var}=... is required")
  endif()
endforeach()

# Semicolons, brackets and backslashes would split, join or escape CMake list
# elements: replace them before lines become a list.
string(ASCII 1 semi)
string(ASCII 2 lbracket)
string(ASCII 3 rbracket)
string(ASCII 4 backslash)
file(READ "${TOKENS}" text)
string(REPLACE "\\" "${backslash}" text "${text}")
string(REPLACE ";" "${semi}" text "${text}")
string(REPLACE "[" "${lbracket}" text "${text}")
string(REPLACE "]" "${rbracket}" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

set(lineNumber 0)
set(expected 0)
set(declarations "")
foreach(line IN LISTS lines)
  math(EXPR lineNumber "${lineNumber} + 1")
  if(NOT line MATCHES "^    X\\(")
    continue()
  endif()
  if(NOT line MATCHES "^    X\\(([0-9]+), (T_[A-Z0-9_]+), (nullptr|\".*\")\\)( ${backslash})?$")
    message(FATAL_ERROR "${TOKENS}:${lineNumber}: not a row X(number, T_NAME, \"text\" or nullptr)")
  endif()
  set(number "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  if(NOT number EQUAL expected)
    message(FATAL_ERROR "${TOKENS}:${lineNumber}: ${name} is numbered ${number}, expected ${expected}")
  endif()
  if(NOT number EQUAL 0)
    string(APPEND declarations "%token ${name} ${number}\n")
  endif()
  math(EXPR expected "${expected} + 1")
endforeach()
if(expected EQUAL 0)
  message(FATAL_ERROR "${TOKENS}: no rows")
endif()

set(marker "/* @tokens: one %token line per row of tokens.def, written by tokens.cmake */\n")
file(READ "${GRAMMAR}" grammar)
string(FIND "${grammar}" "${marker}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${GRAMMAR}: the @tokens line is missing")
endif()
string(REPLACE "${marker}" "${declarations}" grammar "${grammar}")
file(WRITE "${OUTPUT}.new" "${grammar}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
