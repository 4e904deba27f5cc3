# The installed package: cmake --install into a scratch prefix, the tree moved elsewhere (nothing
# in it may name where it was installed), then the C example built against it once with
# find_package(synova) and once with pkg-config, and run.
# cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<source> -DSCRATCH=<empty directory> -DC_COMPILER=<cc>
#       -P package_check.cmake
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
set(installed "${SCRATCH}/installed")
set(prefix "${SCRATCH}/moved")

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

run("cmake --install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${installed}")
file(RENAME "${installed}" "${prefix}")
file(GLOB_RECURSE pc_files "${prefix}/*/synova.pc")
list(LENGTH pc_files pc_count)
if(NOT pc_count EQUAL 1 OR NOT EXISTS "${prefix}/include/synova.h")
  message(FATAL_ERROR "the installed tree lacks synova.pc or synova.h: ${pc_files}")
endif()
get_filename_component(pc_dir "${pc_files}" DIRECTORY)
get_filename_component(lib_dir "${pc_dir}" DIRECTORY)

set(network "${SOURCE_DIR}/examples/xor/xor.wts")
file(READ "${SOURCE_DIR}/examples/xor/xor.res" expected)
# The first line holds the counts of inputs and outputs.
string(FIND "${expected}" "\n" first_end)
math(EXPR first_end "${first_end} + 1")
string(SUBSTRING "${expected}" ${first_end} -1 expected)
string(REPLACE " \n" "\n" expected "${expected}")
# library_path: where the program finds libsynova.so ("" for none).
function(expect_outputs program library_path)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${library_path}" "${program}" "${network}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE printed ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR NOT printed STREQUAL expected)
    message(FATAL_ERROR "${program} (${status}) printed\n${printed}${errors}\nwhere\n${expected}\nwas due")
  endif()
endfunction()

# find_package: the example's own CMake project. Its runtime path reaches the library by itself.
set(build "${SCRATCH}/with-cmake")
run("configuring the example" "${CMAKE_COMMAND}" -S "${SOURCE_DIR}/examples/library" -B "${build}"
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_C_COMPILER=${C_COMPILER}")
run("building the example" "${CMAKE_COMMAND}" --build "${build}")
expect_outputs("${build}/xor_outputs" "")

# pkg-config, shared then static.
find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
run("pkg-config" "${CMAKE_COMMAND}" -E env "PKG_CONFIG_PATH=${pc_dir}" "${PKG_CONFIG}" --cflags --libs synova)
separate_arguments(flags UNIX_COMMAND "${output}")
run("compiling with pkg-config's flags" "${C_COMPILER}" -std=c99 -Wall -Wextra -pedantic -Werror
    "${SOURCE_DIR}/examples/library/xor_outputs.c" ${flags} -o "${SCRATCH}/xor_outputs_pc")
expect_outputs("${SCRATCH}/xor_outputs_pc" "${lib_dir}")
run("pkg-config --static" "${CMAKE_COMMAND}" -E env "PKG_CONFIG_PATH=${pc_dir}" "${PKG_CONFIG}" --static --cflags --libs
    synova)
# The archive itself, with the libraries it needs as pkg-config names them.
string(REPLACE "-lsynova" "-l:libsynova.a" output "${output}")
separate_arguments(flags UNIX_COMMAND "${output}")
run("linking statically with pkg-config's flags" "${C_COMPILER}" -std=c99 -Wall -Wextra -pedantic -Werror
    "${SOURCE_DIR}/examples/library/xor_outputs.c" ${flags} -o "${SCRATCH}/xor_outputs_static")
expect_outputs("${SCRATCH}/xor_outputs_static" "")
