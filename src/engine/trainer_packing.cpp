/*
 * Turns the network's row-major float weights into blocked doubles and back. Packing sizes every
 * layer's vectors first, because the weights out of layer l are laid out by the first row and
 * block count of layer l + 1. Unpacking applies the same index mapping in reverse, so both
 * directions need one block height and one network shape.
 */
#include "engine/trainer_packing.hpp"

#include "engine/trainer_bias_row.hpp"

namespace synova {

std::vector<packed_layer> pack_layers(const network& n, std::size_t height, std::size_t blocks_with_floats) {
  // Rounds up so that a partial last block gets full space: 9 rows at height 8 give (9 + 7) / 8 =
  // 2 blocks, and 0 rows give none.
  const auto blocks_of = [height](int rows) { return (static_cast<std::size_t>(rows) + height - 1) / height; };
  const auto L = static_cast<std::size_t>(n.N);
  std::vector<packed_layer> layers(L);
  for (std::size_t l = 0; l < L; ++l) {
    packed_layer& y = layers[l];
    y.width = n.nodes_in_layer[l];
    const auto width = static_cast<std::size_t>(y.width);
    y.x.assign(width, 0.0f);
    y.xd.assign(width, 0.0);
    if (l > 0) {
      y.first = l + 1 < L ? 1 : 0;
      y.blocks = blocks_of(y.width - static_cast<int>(y.first));
      y.net.assign(y.first + y.blocks * height, 0.0f);
      y.slope.assign(width, 0.0f);
      y.delta.assign(y.first + y.blocks * height, 0.0f);
    }
  }
  for (std::size_t l = 0; l + 1 < L; ++l) {
    const matrix* w = n.W[l];
    const auto cols = static_cast<std::size_t>(w->Cols);
    const std::size_t first = layers[l + 1].first;
    packed_layer& y = layers[l];
    // The zeros stay in the rows that pad the last block, and unpacking stops before them.
    y.packed.assign(layers[l + 1].blocks * height * cols, 0.0);
    // With height 8, 3 columns and `first` = 1, matrix row 10 is packed row 9, and its column 2
    // lands at 1 * 24 + 2 * 8 + 1 = 41.
    for (auto r = first; r < static_cast<std::size_t>(w->Rows); ++r)
      for (std::size_t k = 0; k < cols; ++k)
        y.packed[packed_index(r - first, k, cols, height)] = static_cast<double>(w->Matrix[r][k]);
    if (layers[l + 1].blocks <= blocks_with_floats) y.packed_floats.assign(y.packed.begin(), y.packed.end());
    y.weight_bound = largest_magnitude(y.packed);
    y.bound_is_exact = true;
    if (first == 1) set_bias_row(y, w->Matrix[0], cols);
  }
  return layers;
}

namespace {

// One matrix's weights, rows x cols, row-major into `into`.
void unpack_layer(const packed_layer& y, std::size_t first, std::size_t rows, std::size_t cols, std::size_t height,
                  float* into) {
  if (first == 1)
    for (std::size_t k = 0; k < cols; ++k) into[k] = static_cast<float>(y.bias_row[k]);
  for (auto r = first; r < rows; ++r)
    for (std::size_t k = 0; k < cols; ++k)
      into[r * cols + k] = static_cast<float>(y.packed[packed_index(r - first, k, cols, height)]);
}

}  // namespace

// A matrix's elements are one array, row after row.
void unpack_weights(const std::vector<packed_layer>& layers, std::size_t height, network& n) {
  for (std::size_t l = 0; l + 1 < layers.size(); ++l) {
    matrix* w = n.W[l];
    unpack_layer(layers[l], layers[l + 1].first, static_cast<std::size_t>(w->Rows), static_cast<std::size_t>(w->Cols),
                 height, w->Matrix[0]);
  }
}

// Only the shapes of n are read. `into` needs room for the sum of rows x cols: after a 3 x 4
// matrix the next one starts at offset 12.
void unpack_weights(const std::vector<packed_layer>& layers, std::size_t height, const network& n, float* into) {
  for (std::size_t l = 0; l + 1 < layers.size(); ++l) {
    const auto rows = static_cast<std::size_t>(n.W[l]->Rows);
    const auto cols = static_cast<std::size_t>(n.W[l]->Cols);
    unpack_layer(layers[l], layers[l + 1].first, rows, cols, height, into);
    into += rows * cols;
  }
}

}  // namespace synova
