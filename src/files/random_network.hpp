// A new network's weights from a seed, as the creation dialogue makes them: the portable
// generator's values, two draws per weight, matrix after matrix.
#pragma once

#include "engine/network.hpp"

namespace synova {

// Builds the network of n.N layers of widths n.nodes_in_layer (which must hold no storage)
// with the weights the generator gives from this seed, as the creation dialogue does. Raises
// the out_of_memory fault, with n holding nothing, when its storage cannot be had.
void create_random_network(network& n, int seed);

}  // namespace synova
