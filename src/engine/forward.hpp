// The forward pass: every layer's net inputs and outputs from the input vector in X[0].
#pragma once

#include "engine/network.hpp"

namespace synova {

// For i = 0..N-2: NET[i+1] = W[i] x X[i], then X[i+1] = transfer[i+1](NET[i+1]).
// Needs X[0][0] = 1.0 and the inputs in X[0][1..].
void forward_propagate(network& n);
void forward_propagate();

}  // namespace synova
