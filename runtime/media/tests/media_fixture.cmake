# Runs a media fixture project: its folder is copied to WORK with the test
# clips (made by the media.clips test) in its "media" folder, and the copy
# runs as run_fixture.cmake runs any fixture.
# cmake -DRUNNER=<runner> -DDIR=<fixture> -DCLIPS=<clips folder> -DWORK=<folder>
#       -DRUN_FIXTURE=<run_fixture.cmake> -P media_fixture.cmake
if(NOT RUNNER OR NOT DIR OR NOT CLIPS OR NOT WORK OR NOT RUN_FIXTURE)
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
set(DIR "${WORK}")
include("${RUN_FIXTURE}")
