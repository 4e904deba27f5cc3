# Installs the build into a scratch prefix and checks that the program, the guide, the README, the
# licence, the examples, the manual pages, the library and the Python package land where the guide
# says, as they are in the source, and that the installed program and scripts run.
# cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<source> -DSCRATCH=<empty directory> -P install_check.cmake
set(prefix "${SCRATCH}/prefix")
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${output}")
endif()

set(expected bin/synova share/doc/synova/MANUAL.DOC share/doc/synova/README.md share/doc/synova/LICENSE
             share/man/man1/synova.1)
set(failures "")

function(expect_same installed original)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${prefix}/${installed}" "${SOURCE_DIR}/${original}"
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    set(failures "${failures}\n${installed} is missing or differs from ${original}" PARENT_SCOPE)
  endif()
endfunction()

expect_same(share/doc/synova/MANUAL.DOC MANUAL.DOC)
expect_same(share/doc/synova/README.md README.md)
expect_same(share/doc/synova/LICENSE LICENSE)
# The manual page names the files where this prefix put them.
file(READ "${SOURCE_DIR}/doc/synova.1" page)
string(REPLACE "/usr/local/" "${prefix}/" page "${page}")
set(installed_page "")
if(EXISTS "${prefix}/share/man/man1/synova.1")
  file(READ "${prefix}/share/man/man1/synova.1" installed_page)
endif()
string(FIND "${page}" "${prefix}/share/doc/synova/MANUAL.DOC" named_at)
if(NOT installed_page STREQUAL page OR named_at LESS 0)
  set(failures "${failures}\nshare/man/man1/synova.1 is missing or does not name the files under ${prefix}")
endif()
if(WITH_LIBRARY)
  expect_same(include/synova.h include/synova.h)
  expect_same(share/man/man3/synova.3 doc/synova.3)
  list(APPEND expected include/synova.h share/man/man3/synova.3 ${LIBDIR}/libsynova.a ${LIBDIR}/libsynova.so
       ${LIBDIR}/libsynova.so.1 ${LIBDIR}/libsynova.so.1.0 ${LIBDIR}/pkgconfig/synova.pc
       ${LIBDIR}/cmake/synova/synova-config.cmake ${LIBDIR}/cmake/synova/synova-config-version.cmake
       ${LIBDIR}/cmake/synova/synova-targets.cmake)
  # One more targets file for the build type, named after it.
  file(GLOB per_type RELATIVE "${prefix}" "${prefix}/${LIBDIR}/cmake/synova/synova-targets-*.cmake")
  list(LENGTH per_type per_type_count)
  if(NOT per_type_count EQUAL 1)
    set(failures "${failures}
not one build type's targets file: ${per_type}")
  endif()
  list(APPEND expected ${per_type})
  # The Python package beside the library, with the file that says where the library is.
  string(REPLACE "|" ";" python_files "${PYTHON_FILES}")
  foreach(file IN LISTS python_files)
    get_filename_component(name "${file}" NAME)
    file(RELATIVE_PATH original "${SOURCE_DIR}" "${file}")
    expect_same(${PYTHON_DIR}/synova/${name} ${original})
    list(APPEND expected ${PYTHON_DIR}/synova/${name})
  endforeach()
  list(APPEND expected ${PYTHON_DIR}/synova/_location.py)
endif()
file(GLOB_RECURSE example_files RELATIVE "${SOURCE_DIR}/examples" "${SOURCE_DIR}/examples/*")
foreach(file IN LISTS example_files)
  expect_same(share/doc/synova/examples/${file} examples/${file})
  list(APPEND expected share/doc/synova/examples/${file})
endforeach()

# Nothing lands beside them.
file(GLOB_RECURSE installed RELATIVE "${prefix}" "${prefix}/*")
list(SORT installed)
list(SORT expected)
if(NOT installed STREQUAL expected)
  set(failures "${failures}\ninstalled files: ${installed}\nexpected: ${expected}")
endif()

# The installed program ends on Q with its one exit status.
file(WRITE "${SCRATCH}/q.txt" "Q")
execute_process(COMMAND "${prefix}/bin/synova" INPUT_FILE "${SCRATCH}/q.txt" OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 255)
  set(failures "${failures}\nthe installed synova ended on Q with ${status}, not 255")
endif()

foreach(script drive.sh iris/prepare.sh iris/classify.sh)
  execute_process(COMMAND test -x "${prefix}/share/doc/synova/examples/${script}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    set(failures "${failures}\nthe installed examples/${script} is not executable")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "install into ${prefix}:${failures}")
endif()
