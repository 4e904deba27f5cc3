// The paths that work on the network's record itself: the plain engine's operations, the
// reference every other path is held to, and the same loops fused into one pass.
#pragma once

#include "engine/network.hpp"

namespace synova {

// One pair (nodes_in_layer[0]-1 inputs then nodes_in_layer[N-1] targets) through the plain
// engine's forward pass, errors, deltas and update. Returns 1 when every output was within
// epsilon (weights unchanged), else 0.
int train_pair_plain(network& n, const float* pair);

// The same values in the same order per value, in one pass over the record.
int train_pair_scalar(network& n, const float* pair);

// The plain forward pass for the inputs; returns the outputs, in the record.
const float* forward_plain(network& n, const float* inputs);

}  // namespace synova
