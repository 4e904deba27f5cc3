# The library's one interface: the shared library's dynamic symbols and the static library's
# global symbols are the synova_ functions, and nothing else of the library's own.
# cmake -DNM=<nm> -DSHARED=<libsynova.so> -DSTATIC=<libsynova.a> -P exports_check.cmake
set(expected synova_create synova_fault synova_free synova_inputs synova_interrupt synova_layers synova_load
             synova_measure synova_outputs synova_rate synova_run synova_run_many synova_save synova_train
             synova_train_options_init synova_train_with synova_weights)
set(failures "")

function(defined_globals library options result)
  execute_process(COMMAND "${NM}" ${options} --defined-only "${library}" RESULT_VARIABLE status
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} ${library} failed: ${errors}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(names "")
  foreach(line IN LISTS lines)
    # "address type name": a lower-case type is a local symbol (u, unique global, excepted).
    if(line MATCHES "^[0-9a-f]* ([A-Zu]) (.+)$")
      list(APPEND names "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  list(SORT names)
  set(${result} "${names}" PARENT_SCOPE)
endfunction()

defined_globals("${SHARED}" "-D" shared)
if(NOT shared STREQUAL expected)
  set(failures "${failures}\n${SHARED} exports: ${shared}")
endif()

# The static library may also hold the standard library's own inline data (weak or unique
# symbols of namespace std, mangled _ZNSt, _ZSt, _ZZNSt...), which every C++ object may carry.
defined_globals("${STATIC}" "-g" static_names)
set(ours "")
foreach(name IN LISTS static_names)
  if(NOT name MATCHES "^_Z+N?St")
    list(APPEND ours "${name}")
  endif()
endforeach()
if(NOT ours STREQUAL expected)
  set(failures "${failures}\n${STATIC} defines as global: ${ours}")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
