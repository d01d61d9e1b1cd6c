# Runs one fixture project through the headless runner and compares what it
# printed with the expectations kept beside it:
#   expected-output.txt  standard output, exactly
#   expected-status.txt  the exit status (0 when absent)
#   expected-errors.txt  lines that must each appear on standard error; when
#                        absent, standard error must be empty
#   args.txt             extra runner arguments, one per line
#   output-filters.txt   lines of "<regex><tab><replacement>" applied, in
#                        order, to standard output and standard error before
#                        they are compared (addresses and timings that change
#                        from run to run)
#   x11-peer.txt         the runner runs against an X server of its own while
#                        another X client holds the clipboard with this text
#                        (-DX11_PEER=<kivo_x11_clipboard_peer>); KIVO_NO_X11=1
#                        skips the fixture
#   environment.txt      "NAME=value" lines added to the runner's environment
#   geoclue.txt          the runner runs against a GeoClue service of its own
#                        on a private system bus (-DGEOCLUE_ENV=
#                        <kivo_geoclue_env>); the file's lines are the
#                        service's options (--no-service, --no-agent), none
#                        for GeoClue with its location agent
#   pack.txt             the fixture's folder (with its project.kivometa) is
#                        packed by `kivo -pack` (-DPACKER=<kivo>) into
#                        packed-<folder name>.kfs in the working folder, and
#                        the runner runs that pack instead of App.kivo
# cmake -DRUNNER=<kivo_test_runner> -DDIR=<fixture folder> -P run_fixture.cmake
if(NOT RUNNER OR NOT DIR)
  message(FATAL_ERROR "usage: cmake -DRUNNER=<runner> -DDIR=<fixture> -P run_fixture.cmake")
endif()

#   -DSPLIT=<file>       compile and run in one process, writing the module to
#                        <file>, then run that module in a second process;
#                        both runs must meet the expectations
set(args "")
if(EXISTS "${DIR}/args.txt")
  file(STRINGS "${DIR}/args.txt" args)
endif()
set(main "${DIR}/App.kivo")
if(EXISTS "${DIR}/pack.txt")
  if(NOT PACKER)
    message(FATAL_ERROR "${DIR} needs -DPACKER=<kivo>")
  endif()
  get_filename_component(fixtureName "${DIR}" NAME)
  set(main "${CMAKE_CURRENT_BINARY_DIR}/packed-${fixtureName}.kfs")
  file(REMOVE "${main}")
  execute_process(COMMAND "${PACKER}" -pack "${main}" "${DIR}"
    OUTPUT_VARIABLE packOut ERROR_VARIABLE packErr RESULT_VARIABLE packStatus)
  if(NOT packStatus STREQUAL "0")
    message(FATAL_ERROR "the pack could not be made (status ${packStatus}):\n${packOut}${packErr}")
  endif()
endif()
set(wrap "")
if(EXISTS "${DIR}/x11-peer.txt")
  if("$ENV{KIVO_NO_X11}" STREQUAL "1")
    message("KIVO_NO_X11=1: the X11 fixture is skipped")
    return()
  endif()
  if(NOT X11_PEER)
    message(FATAL_ERROR "${DIR} needs -DX11_PEER=<kivo_x11_clipboard_peer>")
  endif()
  file(READ "${DIR}/x11-peer.txt" peerText)
  string(REGEX REPLACE "\n$" "" peerText "${peerText}")
  set(wrap "${X11_PEER}" "${peerText}")
endif()
if(EXISTS "${DIR}/environment.txt")
  file(STRINGS "${DIR}/environment.txt" environmentLines)
  set(wrap ${wrap} "${CMAKE_COMMAND}" -E env ${environmentLines})
endif()
if(EXISTS "${DIR}/geoclue.txt")
  if(NOT GEOCLUE_ENV)
    message(FATAL_ERROR "${DIR} needs -DGEOCLUE_ENV=<kivo_geoclue_env>")
  endif()
  file(STRINGS "${DIR}/geoclue.txt" geoclueOptions)
  set(wrap "${GEOCLUE_ENV}" ${geoclueOptions} --)
endif()
if(SPLIT)
  file(REMOVE "${SPLIT}")
  execute_process(COMMAND ${wrap} "${RUNNER}" ${args} -module-out "${SPLIT}" "${main}"
    OUTPUT_VARIABLE firstOut ERROR_VARIABLE firstErr RESULT_VARIABLE firstStatus)
  file(READ "${DIR}/expected-output.txt" expected)
  if(NOT firstOut STREQUAL expected OR NOT firstStatus STREQUAL "0")
    message(FATAL_ERROR "the compiling process differs (status ${firstStatus}).\n--- expected\n${expected}--- actual\n${firstOut}---\n${firstErr}")
  endif()
  execute_process(COMMAND ${wrap} "${RUNNER}" ${args} -module-in "${SPLIT}"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
else()
  execute_process(COMMAND ${wrap} "${RUNNER}" ${args} "${main}"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
endif()

if(EXISTS "${DIR}/output-filters.txt")
  file(STRINGS "${DIR}/output-filters.txt" filters)
  foreach(filter IN LISTS filters)
    string(FIND "${filter}" "\t" tab)
    if(tab EQUAL -1)
      message(FATAL_ERROR "${DIR}/output-filters.txt: '${filter}' has no tab")
    endif()
    string(SUBSTRING "${filter}" 0 ${tab} pattern)
    math(EXPR after "${tab} + 1")
    string(SUBSTRING "${filter}" ${after} -1 replacement)
    string(REGEX REPLACE "${pattern}" "${replacement}" out "${out}")
    string(REGEX REPLACE "${pattern}" "${replacement}" err "${err}")
  endforeach()
endif()

set(failed FALSE)
file(READ "${DIR}/expected-output.txt" expected)
if(NOT out STREQUAL expected)
  message("standard output differs.\n--- expected\n${expected}--- actual\n${out}---")
  set(failed TRUE)
endif()

set(expectedStatus 0)
if(EXISTS "${DIR}/expected-status.txt")
  file(STRINGS "${DIR}/expected-status.txt" expectedStatus LIMIT_COUNT 1)
endif()
if(NOT status STREQUAL expectedStatus)
  message("exit status ${status}, expected ${expectedStatus}")
  set(failed TRUE)
endif()

if(EXISTS "${DIR}/expected-errors.txt")
  file(STRINGS "${DIR}/expected-errors.txt" lines)
  foreach(line IN LISTS lines)
    if(line STREQUAL "")
      continue()
    endif()
    string(FIND "${err}" "${line}" at)
    if(at EQUAL -1)
      message("standard error lacks: ${line}")
      set(failed TRUE)
    endif()
  endforeach()
elseif(NOT err STREQUAL "")
  message("unexpected standard error output")
  set(failed TRUE)
endif()

if(failed)
  message(FATAL_ERROR "fixture ${DIR} failed; standard error was:\n${err}")
endif()
