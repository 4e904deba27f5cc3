// The propagation dialogue, entered by P at the main menu.
#pragma once

#include "engine/network.hpp"

namespace synova {

// Reads a network (it stays current afterwards), then the observations and results file
// names, and writes the results file. Returns to the caller when done or refused.
void propagate(network& n);
void propagate();

}  // namespace synova
