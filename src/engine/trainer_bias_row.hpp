// The row of weights into a hidden layer's bias node, on the vector paths. The node outputs
// 1.0 whatever its net input and its derivative is 0, so the row's sum matters only where it
// can be seen (the record, or a sum that might overflow and raise the flags), and its update
// changes no weight but the sign of a zero unless an input or signal is no finite number.
#pragma once

#include <cstddef>

#include "engine/trainer_layer.hpp"

namespace synova {

// Keeps row[0..cols-1] as the layer's bias row, with its magnitude and count of zeros.
void set_bias_row(packed_layer& y, const float* row, std::size_t cols);

// next.net[0] = the sum over k of prev.bias_row[k] x prev.xd[k], rounded to float after every
// addition: the bias node's net input for the last pair.
void form_bias_net(const packed_layer& prev, packed_layer& next);

// Whether the bias node's sum of the last pair might overflow, so that it must be formed.
inline bool bias_net_might_overflow(const packed_layer& prev) {
  return !sum_stays_in_range(prev.bias_row_size, prev.largest);
}

// The update of prev's bias row by the bias node's signal `delta` at rate beta.
void update_bias_row(packed_layer& prev, float delta, double beta);

// y.delta[j] = the sum over the rows k of z of W[k][j] x z.delta[k], rows in ascending order
// with the bias row first, rounded to float after every addition: the hidden sums where the
// bias node's signal is not zero (else the kernels' sums over the other rows give the bits).
void hidden_sums_from_bias(packed_layer& y, const packed_layer& z, std::size_t height);

}  // namespace synova
