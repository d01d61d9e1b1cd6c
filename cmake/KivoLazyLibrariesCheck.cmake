# The start-up check, run by CTest as kivo_lazy_libraries:
#   cmake -DKIVO_EXECUTABLE=<program> -P cmake/KivoLazyLibrariesCheck.cmake
#
# The libraries bound on their first call (core/loader/lazy_entries.h and its
# tables) must not be needed by the program at start-up: a call that no table
# row covers links against the library itself and loads it again at start.
# Fails naming each such library. The libraries the programs carry themselves
# (the C++ library, libgcc's unwinder, zlib, Brotli, RE2; kivo_program_startup)
# must not be needed either.
cmake_minimum_required(VERSION 3.25)

if(NOT KIVO_EXECUTABLE OR NOT EXISTS "${KIVO_EXECUTABLE}")
  message(FATAL_ERROR "KivoLazyLibrariesCheck: pass -DKIVO_EXECUTABLE=<program>")
endif()
execute_process(COMMAND readelf -d "${KIVO_EXECUTABLE}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "KivoLazyLibrariesCheck: readelf failed on ${KIVO_EXECUTABLE}")
endif()
set(lazy libfontconfig libfreetype libpng16 libjpeg libpixman-1 libEGL libOpenGL libsqlite3 libxcb libxcb-randr libxcb-xinput libxkbcommon libxkbcommon-x11 libgstreamer-1.0
  libglib-2.0 libcurl libtiff libharfbuzz libicuuc libcctz)
set(found "")
foreach(library ${lazy})
  string(REGEX MATCH "\\(NEEDED\\)[^\n]*\\[${library}\\.so[^]]*\\]" hit "${dynamic}")
  if(hit)
    list(APPEND found "${library}")
  endif()
endforeach()
if(found)
  list(JOIN found ", " names)
  message(FATAL_ERROR "${KIVO_EXECUTABLE} loads at start-up what is bound on first call: ${names}\n"
    "(a call into one of them has no row in its table of hidden entries)")
endif()
set(carried libstdc\\+\\+ libgcc_s libre2 libz libbrotlidec libbrotlicommon)
set(found "")
foreach(library ${carried})
  string(REGEX MATCH "\\(NEEDED\\)[^\n]*\\[${library}\\.so[^]]*\\]" hit "${dynamic}")
  if(hit)
    list(APPEND found "${library}")
  endif()
endforeach()
if(found)
  list(JOIN found ", " names)
  string(REPLACE "\\" "" names "${names}")
  message(FATAL_ERROR "${KIVO_EXECUTABLE} loads at start-up libraries it should carry itself: ${names}\n"
    "(kivo_program_startup links them from their static archives)")
endif()
