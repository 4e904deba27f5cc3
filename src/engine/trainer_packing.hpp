// The vector paths' private copy of the weights, made from the network's record and written
// back into it: each matrix packed in blocks of rows as the kernels read them, the row into a
// hidden layer's bias node kept apart.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/network.hpp"
#include "engine/trainer_layer.hpp"

namespace synova {

// The layers of n with its weights packed in blocks of `height` rows; a next layer of up to
// blocks_with_floats blocks also gets a float copy.
std::vector<packed_layer> pack_layers(const network& n, std::size_t height, std::size_t blocks_with_floats);

// Writes the packed weights back into n's matrices.
void unpack_weights(const std::vector<packed_layer>& layers, std::size_t height, network& n);

// The same weights into one array of n's shape: W[0], W[1], ... one after another, row-major.
void unpack_weights(const std::vector<packed_layer>& layers, std::size_t height, const network& n, float* into);

}  // namespace synova
