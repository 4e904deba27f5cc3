# The layering of src/: each room compiles with its own headers and those of the rooms it is
# built on, and an include of any other room's header fails to compile there. For every pair
# of rooms, a source that includes one header of the second is compiled with the first's
# include directories (the compiler's syntax check alone): it must compile exactly when the
# first room is built on the second.
# cmake -DCXX=<compiler> -DSOURCE_DIR=<source> -DROOMS_DIR=<build>/rooms
#       -DSIGHTS=room:seen,seen;... -DSCRATCH=<directory> -P layering_check.cmake
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")

set(rooms "")
foreach(sight IN LISTS SIGHTS)
  string(REGEX REPLACE ":.*" "" room "${sight}")
  list(APPEND rooms ${room})
endforeach()

# One header of each room: the first in name order that compiles on its own.
foreach(room IN LISTS rooms)
  file(GLOB headers RELATIVE "${SOURCE_DIR}/src" "${SOURCE_DIR}/src/${room}/*.hpp")
  list(SORT headers)
  list(GET headers 0 header_${room})
endforeach()

set(failures "")
foreach(sight IN LISTS SIGHTS)
  string(REGEX REPLACE ":.*" "" room "${sight}")
  string(REGEX REPLACE "^[^:]*:" "" seen "${sight}")
  string(REPLACE "," ";" seen "${seen}")
  set(flags "")
  foreach(under IN LISTS seen)
    list(APPEND flags "-I${ROOMS_DIR}/${under}")
  endforeach()
  foreach(other IN LISTS rooms)
    set(probe "${SCRATCH}/${room}_includes_${other}.cpp")
    file(WRITE "${probe}" "#include \"${header_${other}}\"\n")
    execute_process(COMMAND "${CXX}" -std=c++20 -fsyntax-only ${flags} "${probe}"
                    RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    list(FIND seen ${other} at)
    if(at EQUAL -1 AND status EQUAL 0)
      list(APPEND failures "${room} compiles an include of ${header_${other}}, a room it is not built on")
    elseif(NOT at EQUAL -1 AND NOT status EQUAL 0)
      list(APPEND failures "${room} cannot include ${header_${other}}, though it is built on ${other}")
    endif()
  endforeach()
endforeach()
if(failures)
  string(REPLACE ";" "\n" failures "${failures}")
  message(FATAL_ERROR "${failures}")
endif()
