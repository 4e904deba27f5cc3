# The C example prints the outputs the program's propagation writes for the XOR network: each
# line of the results file, less its trailing blank.
# cmake -DPROGRAM=<xor_outputs> -DNETWORK=<xor.wts> -DRESULTS=<xor.res> -P c_example_check.cmake
execute_process(COMMAND "${PROGRAM}" "${NETWORK}" RESULT_VARIABLE status OUTPUT_VARIABLE printed
                ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ended with ${status}: ${errors}")
endif()
file(READ "${RESULTS}" results)
# The first line holds the counts of inputs and outputs.
string(FIND "${results}" "\n" first_end)
math(EXPR first_end "${first_end} + 1")
string(SUBSTRING "${results}" ${first_end} -1 results)
string(REPLACE " \n" "\n" results "${results}")
if(NOT printed STREQUAL results)
  message(FATAL_ERROR "${PROGRAM} printed\n${printed}\nwhere the program's results are\n${results}")
endif()
