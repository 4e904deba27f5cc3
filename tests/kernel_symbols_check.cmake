# The vector kernels' object files define no code the linker may share with other files: no
# weak (inline or template) function. A copy of header code compiled there with the vector
# units on could otherwise be the copy every caller runs, on any processor.
# Arguments: NM, the symbol lister; OBJECTS, the engine's object files separated by '|'.
string(REPLACE "|" ";" objects "${OBJECTS}")
set(checked 0)
foreach(object IN LISTS objects)
  if(NOT object MATCHES "kernels_[^/]*\\.o(bj)?$")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  execute_process(COMMAND "${NM}" --defined-only "${object}" OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${object}")
  endif()
  string(REPLACE "\n" ";" lines "${symbols}")
  set(shared "")
  foreach(line IN LISTS lines)
    # Weak functions (W, w) and indirect functions (i); weak data such as type descriptors
    # holds no instructions.
    if(line MATCHES "^[0-9a-fA-F]* *[Wwi] ")
      string(APPEND shared "\n  ${line}")
    endif()
  endforeach()
  if(shared)
    message(FATAL_ERROR "${object} defines code the linker may take for other files:${shared}")
  endif()
endforeach()
if(checked LESS 3)
  message(FATAL_ERROR "found ${checked} kernel object files among: ${OBJECTS}")
endif()
message(STATUS "${checked} kernel object files define no shared code")
