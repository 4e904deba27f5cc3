// A layer of the vector paths' private state: its vectors, the packed weights into the next
// layer with the row into a hidden layer's bias node kept apart, and a bound on the weights'
// magnitude that tells when no partial sum can leave the float range.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace synova {

// A hidden layer's bias node outputs 1.0 whatever its net input, so the row of weights into
// it is kept out of the blocks: its sum is formed only when it can be seen (in the record,
// or when it might overflow), and its update changes no more than the sign of a zero.
struct packed_layer {
  int width = 0;
  std::size_t first = 0;        // 1 for a hidden layer (row 0 apart), else 0 (layers 1..N-1)
  std::size_t blocks = 0;       // blocks of rows from row `first` on (layers 1..N-1)
  std::vector<float> x;         // outputs
  std::vector<double> xd;       // outputs widened to double
  std::uint32_t largest = 0;    // the largest |output| of the last pair, as its bits
  std::vector<float> net;       // net inputs, padded to whole blocks
  std::vector<float> slope;     // derivatives of the last missed pair (hidden layers)
  std::vector<float> delta;     // error signals, padded with zeros
  std::vector<double> packed;   // weights into the next layer from its row `first` on, by blocks
  std::vector<float> packed_floats;  // the same as floats, for a next layer of few blocks (or empty)
  std::vector<double> bias_row; // weights into the next layer's bias node, when it has one
  double bias_row_size = 0.0;   // the sum of their magnitudes
  std::size_t bias_row_zeros = 0;  // how many of them are zeros
  bool bias_net_due = false;    // net[0] of this layer is not yet formed for the last pair
  double weight_bound = 0.0;    // no |w| in packed is larger (infinite or NaN: unknown)
  bool bound_is_exact = true;   // weight_bound is the largest |w| itself, not grown by updates

  // The float copy of the packed weights, or null when none is kept.
  float* floats() { return packed_floats.empty() ? nullptr : packed_floats.data(); }
};

// Where the weight of a row (counted from the layer's row `first`) and column lies in its
// layer's packed weights.
inline std::size_t packed_index(std::size_t row, std::size_t col, std::size_t cols, std::size_t height) {
  return (row / height) * cols * height + col * height + row % height;
}

// |v| as a bit pattern: ordered as the magnitudes are, with infinities and NaNs above every
// finite float. Taking the largest raises no flag and needs no branch.
inline std::uint32_t magnitude_bits(float v) { return std::bit_cast<std::uint32_t>(v) & 0x7FFFFFFFu; }

inline constexpr std::uint32_t infinity_bits = 0x7F800000u;

// The largest |w| of weights that are floats, or infinity when one is a NaN.
double largest_magnitude(const std::vector<double>& weights);

// A bound on every |w| after an update by signals of magnitude at most delta_bits and inputs at
// most x_bits. A NaN anywhere makes the bound a NaN.
double grown_bound(double bound, double beta, std::uint32_t delta_bits, std::uint32_t x_bits);

// Whether no partial sum of a row of weights of total magnitude row_size can overflow a float
// with inputs of magnitude at most `largest` (as bits).
bool sum_stays_in_range(double row_size, std::uint32_t largest);

}  // namespace synova
