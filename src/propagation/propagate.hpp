// Propagation of an observations file through a network read from its file, into a results
// file: one line per observation with its inputs and the network's outputs.
#pragma once

#include "engine/network.hpp"

namespace synova {

// Reads a network (it stays current afterwards), then the observations and results file
// names, and writes the results file. Returns to the caller when done or refused.
void propagate(network& n);
void propagate();

}  // namespace synova
