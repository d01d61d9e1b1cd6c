# The GL include check, run by CTest as kivo_gl_includes:
#   cmake -DKIVO_SOURCE_DIR=<source> -P cmake/KivoGLIncludeCheck.cmake
#
# GL belongs to the paint layer: only files under runtime/paint/ may include
# a GL or EGL header (<GL/...>, <EGL/...>, <GLES...>, <epoxy/...>) or the
# canvas's GL table (runtime/paint/gl_api.h). The places below hold GL of
# their own outside the run time and may too. A pending file still includes
# GL until its GL code moves into paint/; a pending file with no such include
# left fails, so that its line is removed.
cmake_minimum_required(VERSION 3.25)

if(NOT KIVO_SOURCE_DIR OR NOT IS_DIRECTORY "${KIVO_SOURCE_DIR}")
  message(FATAL_ERROR "KivoGLIncludeCheck: pass -DKIVO_SOURCE_DIR=<source folder>")
endif()

# Folders (ending in /) and files that hold GL legitimately.
set(allowed
  runtime/paint/
  # The GL context and texture wrappers every GL user goes through.
  core/gl/platform/
  # The environment's windows: EGL surfaces and their frames.
  ide/toolkit/vaz_menu_bar.cpp
  ide/toolkit/vaz_window.cpp
  ide/toolkit/vaz_window_coordinator.cpp
  ide/toolkit/vaz_window_private.cpp
  # The driver report of the "kivo" command.
  app/gl_report.cpp
  # Benchmarks, tests and their support read pixels back and install
  # recording GL tables.
  bench/
  app/tests/
  core/tests/
  runtime/tests/
  ide/tests/
  fuzz/
)
# Files whose GL code has not moved into paint/ yet (none now: a file added
# here must be one on its way out).
set(pending)

set(globs "")
foreach(top app bench compiler core fuzz ide link runtime tools vm)
  foreach(ext h hpp c cpp cc)
    list(APPEND globs "${KIVO_SOURCE_DIR}/${top}/*.${ext}")
  endforeach()
endforeach()
file(GLOB_RECURSE files RELATIVE "${KIVO_SOURCE_DIR}" ${globs})
list(SORT files)

set(gl_include "^[ \t]*#[ \t]*include[ \t]*(<(GL|EGL|GLES[0-9]*|epoxy)/[^>]*>|\"runtime/paint/gl_api\\.h\")")
set(offending "")
set(still_pending "")
foreach(path ${files})
  file(STRINGS "${KIVO_SOURCE_DIR}/${path}" lines REGEX "${gl_include}")
  if(NOT lines)
    continue()
  endif()
  list(FIND pending "${path}" pending_index)
  if(NOT pending_index EQUAL -1)
    list(APPEND still_pending "${path}")
    continue()
  endif()
  set(ok FALSE)
  foreach(place ${allowed})
    string(LENGTH "${place}" n)
    string(SUBSTRING "${path}" 0 ${n} head)
    if(place MATCHES "/$" AND head STREQUAL place)
      set(ok TRUE)
    elseif(path STREQUAL place)
      set(ok TRUE)
    endif()
  endforeach()
  if(NOT ok)
    foreach(line ${lines})
      string(STRIP "${line}" line)
      list(APPEND offending "${path}: ${line}")
    endforeach()
  endif()
endforeach()

set(failed FALSE)
if(offending)
  set(failed TRUE)
  message("GL headers included outside runtime/paint/ (move the GL code into runtime/paint/draw_ops/):")
  foreach(entry ${offending})
    message("  ${entry}")
  endforeach()
endif()
foreach(path ${pending})
  list(FIND still_pending "${path}" index)
  if(index EQUAL -1)
    set(failed TRUE)
    message("Pending file no longer includes GL headers (remove its line from cmake/KivoGLIncludeCheck.cmake): ${path}")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "KivoGLIncludeCheck: failed")
endif()
list(LENGTH still_pending n)
message("KivoGLIncludeCheck: GL headers only in runtime/paint/ and the listed places; ${n} pending files")
