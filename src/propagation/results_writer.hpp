// Writing the results of observations: one line per observation with its inputs and the
// network's outputs, streamed from the observations to the results; memory stays flat
// whatever their number.
#pragma once

#include "engine/network.hpp"
#include "files/number_stream.hpp"
#include "files/safe_save.hpp"
#include "propagation/results_summary.hpp"

namespace synova {

// Writes into `out` the header, one line per complete observation read from observations,
// then the inputs of a group the observations broke off in. Stops early once a write failed.
// Without the header the text is the same less its first line and that line's end. A numeric
// fault of a pass is raised (engine/fault.hpp) before that observation's outputs are written,
// once `out` has had what the interactive program writes before the pass: the lines before it,
// its line end and its inputs (the last of them left in out's buffer, for a caller that keeps
// what was written to flush). On `threads` threads (all_threads: one per core this process may
// run on) the bytes are the same.
inline constexpr int all_threads = 0;
results_summary write_results(network& n, number_stream& observations, safe_save& out, bool header = true,
                              int threads = 1);

// The same one observation after the other, reading and writing each in turn: the plain loop
// every other way is held to.
results_summary write_results_serially(network& n, number_stream& observations, safe_save& out, bool header = true);

}  // namespace synova
