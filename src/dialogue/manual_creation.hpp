// Making a network at the keyboard: layer sizes, a seed and random weights in [-1, 1]; and
// the prompts for the learning rate and the error tolerance.
#pragma once

#include "engine/network.hpp"
#include "engine/network_rules.hpp"

namespace synova {

// Asks for the layer count and widths, the seed, the learning parameters, then builds the
// network with seeded random weights. The previous network's arrays must be released; its
// layer count, kept in N, is the layer prompt's default.
void manually_create_architecture(network& n);
void manually_create_architecture();

// Asks for beta and epsilon, the current values as defaults; epsilon is kept positive.
void read_beta_epsilon(network& n);
void read_beta_epsilon();

}  // namespace synova
