// Propagation in waves, on one thread or many. The observations are taken in waves of whole
// entries; the threads parse a wave's pieces, then propagate and format its observations in
// runs, each taking the next piece or run as it gets free, and the results are written in input
// order: byte for byte those of the plain loop, with memory bounded by the threads times a
// fixed wave.
#pragma once

#include <optional>

#include "engine/network.hpp"
#include "files/number_stream.hpp"
#include "files/safe_save.hpp"
#include "propagation/results_summary.hpp"

namespace synova {

// write_results (results_writer.hpp) on `threads` threads, at least 1; the network's record is left
// as after the last observation's pass only when that pass was the caller's. None, with
// nothing read or written, when the threads or their networks cannot be had.
std::optional<results_summary> write_results_in_waves(network& n, number_stream& observations, safe_save& out,
                                                      bool header, int threads);

}  // namespace synova
