# Runs the README's build-and-run command in a scratch build directory: it must build the program
# and nothing of the tests, and the program must run; the README's install command must then
# install the program and the library. Then the same build configured as on a
# machine without GoogleTest: CMake says the tests are left out, and the program still builds.
# cmake -DSOURCE_DIR=<source> -DSCRATCH=<empty directory> -P build_check.cmake
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
set(build "${SCRATCH}/build")

file(STRINGS "${SOURCE_DIR}/README.md" readme)
set(command "")
set(next_is_command FALSE)
foreach(line IN LISTS readme)
  if(next_is_command AND line MATCHES "^    (cmake .*)$")
    set(command "${CMAKE_MATCH_1}")
    break()
  endif()
  if(line STREQUAL "Build and run the program:")
    set(next_is_command TRUE)
  endif()
endforeach()
if(NOT command MATCHES "^cmake -S \\. -B build .* && \\./build/synova$")
  message(FATAL_ERROR "no build-and-run command in the README (found \"${command}\")")
endif()

# The command as written, in the scratch directory and on two processors.
string(REPLACE " build" " '${build}'" command "${command}")
string(REPLACE "./build/synova" "'${build}/synova'" command "${command}")
string(REPLACE "-j\"$(nproc)\"" "-j2" command "${command}")
file(WRITE "${SCRATCH}/q.txt" "Q")
execute_process(COMMAND bash -c "${command}" WORKING_DIRECTORY "${SOURCE_DIR}" INPUT_FILE "${SCRATCH}/q.txt"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 255)
  message(FATAL_ERROR "the README's command ended with ${status}, not the program's 255:\n${output}")
endif()
file(GLOB_RECURSE test_programs "${build}/tests/*_tests")
if(test_programs)
  message(FATAL_ERROR "the README's command built test programs: ${test_programs}")
endif()

# The README's install command after that build, into a scratch prefix: it builds what it
# installs, the library too.
set(install_command "")
set(next_is_command FALSE)
foreach(line IN LISTS readme)
  if(next_is_command AND line MATCHES "^    (.*cmake --install build.*)$")
    set(install_command "${CMAKE_MATCH_1}")
    break()
  endif()
  if(line STREQUAL "## Install")
    set(next_is_command TRUE)
  endif()
endforeach()
if(NOT install_command MATCHES "--prefix \"\$HOME/\.local\"$")
  message(FATAL_ERROR "no install command in the README (found \"${install_command}\")")
endif()
set(prefix "${SCRATCH}/prefix")
string(REPLACE " build" " '${build}'" install_command "${install_command}")
string(REPLACE "\"$HOME/.local\"" "'${prefix}'" install_command "${install_command}")
string(REPLACE "-j\"$(nproc)\"" "-j2" install_command "${install_command}")
execute_process(COMMAND bash -c "${install_command}" WORKING_DIRECTORY "${SOURCE_DIR}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(GLOB installed_library "${prefix}/lib*/libsynova.so")
if(NOT status EQUAL 0 OR NOT EXISTS "${prefix}/bin/synova" OR NOT installed_library)
  message(FATAL_ERROR "the README's install command after its build-and-run command failed (${status}):\n${output}")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${build}" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT output MATCHES "GoogleTest not found: the tests are not built")
  message(FATAL_ERROR "configuring without GoogleTest (${status}) said no word of the tests left out:\n${output}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${build}" -j2 RESULT_VARIABLE status OUTPUT_VARIABLE output
                ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT EXISTS "${build}/synova")
  message(FATAL_ERROR "building without GoogleTest failed (${status}):\n${output}")
endif()
