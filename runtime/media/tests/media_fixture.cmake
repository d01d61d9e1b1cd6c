# Runs a media fixture project: its folder is copied to WORK with the test
# clips (made by the media.clips test) in its "media" folder, and the copy
# runs as run_fixture.cmake runs any fixture.
# With -DSNAPSHOT="<snapshot runner arguments>" the copy is painted by the
# snapshot runner instead (RUNNER is then kivo_snapshot_runner), which must
# succeed.
# cmake -DRUNNER=<runner> -DDIR=<fixture> -DCLIPS=<clips folder> -DWORK=<folder>
#       [-DRUN_FIXTURE=<run_fixture.cmake> | -DSNAPSHOT=<arguments>] -P media_fixture.cmake
if(NOT RUNNER OR NOT DIR OR NOT CLIPS OR NOT WORK OR (NOT RUN_FIXTURE AND NOT SNAPSHOT))
  message(FATAL_ERROR "usage: cmake -DRUNNER= -DDIR= -DCLIPS= -DWORK= -DRUN_FIXTURE= -P media_fixture.cmake")
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY "${DIR}/" DESTINATION "${WORK}")
file(GLOB clips "${CLIPS}/*")
if(NOT clips)
  message(FATAL_ERROR "no clips in ${CLIPS}: the media.clips test makes them")
endif()
file(COPY ${clips} DESTINATION "${WORK}/media")
if(SNAPSHOT)
  separate_arguments(snapshotArgs UNIX_COMMAND "${SNAPSHOT}")
  execute_process(COMMAND "${RUNNER}" ${snapshotArgs} "${WORK}/App.kivo" RESULT_VARIABLE status
    OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "the snapshot failed (status ${status}):\n${out}${err}")
  endif()
  return()
endif()
set(DIR "${WORK}")
include("${RUN_FIXTURE}")
