# Runs the gallery fixture through the snapshot runner (which paints a
# frame, so the program's capture requests are served) with the desktop
# pointed at a fresh folder, then checks what landed there.
# cmake -DRUNNER=<kivo_snapshot_runner> -DDIR=<fixture> -DWORK=<scratch folder> -P gallery_fixture.cmake
if(NOT RUNNER OR NOT DIR OR NOT WORK)
  message(FATAL_ERROR "usage: cmake -DRUNNER=<runner> -DDIR=<fixture> -DWORK=<folder> -P gallery_fixture.cmake")
endif()
file(REMOVE_RECURSE "${WORK}")
set(desktop "${WORK}/home/desk/top")
file(MAKE_DIRECTORY "${desktop}" "${WORK}/config")
file(WRITE "${WORK}/config/user-dirs.dirs" "XDG_DESKTOP_DIR=\"${desktop}\"\n")
# Under umask 027 the saved pictures are 0640, as any file the user makes.
execute_process(COMMAND ${CMAKE_COMMAND} -E env "XDG_CONFIG_HOME=${WORK}/config" "HOME=${WORK}/home"
    sh -c "umask 027 && exec \"$0\" \"$@\"" "${RUNNER}" -size 60x40 -out "${WORK}/frame.png" "${DIR}/App.kivo"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status STREQUAL "0" OR NOT out MATCHES "(^|\n)asked\n")
  message(FATAL_ERROR "the run failed (status ${status})\n--- output\n${out}--- errors\n${err}")
endif()

file(GLOB saved RELATIVE "${desktop}" "${desktop}/*")
list(SORT saved)
list(LENGTH saved count)
set(pattern " [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] at [0-9]+\\.[0-9][0-9]\\.[0-9][0-9] [AP]M\\.png$")
if(NOT count EQUAL 2)
  message(FATAL_ERROR "expected two files on the desktop, found: ${saved}")
endif()
list(GET saved 0 kivo)
list(GET saved 1 shot)
if(NOT kivo MATCHES "^Kivo${pattern}" OR NOT shot MATCHES "^Shot${pattern}")
  message(FATAL_ERROR "unexpected file names: ${saved}")
endif()
foreach(name IN LISTS saved)
  file(READ "${desktop}/${name}" signature LIMIT 8 HEX)
  if(NOT signature STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "${name} is not a PNG file")
  endif()
  execute_process(COMMAND stat -c %a "${desktop}/${name}" OUTPUT_VARIABLE mode OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT mode STREQUAL "640")
    message(FATAL_ERROR "${name} has mode ${mode}, not 640 (the umask 027)")
  endif()
endforeach()
# Nothing escaped the desktop folder.
file(GLOB_RECURSE everything RELATIVE "${WORK}" "${WORK}/*")
foreach(path IN LISTS everything)
  if(path MATCHES "Shot" AND NOT path MATCHES "^home/desk/top/")
    message(FATAL_ERROR "a file was written outside the desktop: ${path}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
