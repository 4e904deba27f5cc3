// Results of observations that come as they are sent (a pipe, a terminal): each observation's
// line is out as soon as the observation is complete, so that `synova run` can answer a
// coprocess.
#pragma once

#include "engine/network.hpp"
#include "files/number_stream.hpp"
#include "files/safe_save.hpp"
#include "propagation/results_summary.hpp"

namespace synova {

// The bytes of write_results (results_writer.hpp), a numeric fault included, on one thread: each
// line's end is written with it, as the next line's start or the end of the results would
// write it, and what has been formed is written to `out` (unbuffered) whenever the
// observations would make it wait.
results_summary write_results_as_they_come(network& n, number_stream& observations, safe_save& out, bool header);

}  // namespace synova
