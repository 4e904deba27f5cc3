#include "engine/trainer_bias_row.hpp"

#include <algorithm>
#include <cmath>

namespace synova {

namespace {

double magnitude(const std::vector<double>& row) {
  double size = 0.0;
  for (const double w : row) size += std::fabs(w);
  return size;
}

std::size_t zeros_in(const std::vector<double>& row) {
  return static_cast<std::size_t>(std::count(row.begin(), row.end(), 0.0));
}

}  // namespace

void set_bias_row(packed_layer& y, const float* row, std::size_t cols) {
  y.bias_row.assign(row, row + cols);
  y.bias_row_size = magnitude(y.bias_row);
  y.bias_row_zeros = zeros_in(y.bias_row);
}

void form_bias_net(const packed_layer& prev, packed_layer& next) {
  float sum = 0.0f;
  for (std::size_t k = 0; k < prev.bias_row.size(); ++k)
    sum = static_cast<float>(prev.bias_row[k] * prev.xd[k] + static_cast<double>(sum));
  next.net[0] = sum;
  next.bias_net_due = false;
}

// The bias node's error signal is its sum times the derivative 0: a zero, which leaves every
// weight as it is but a zero (whose sign it may change), unless an input is no finite number.
// Only a signal that is a NaN changes more.
void update_bias_row(packed_layer& prev, float delta, double beta) {
  if (delta == 0.0f && prev.bias_row_zeros == 0 && prev.largest < infinity_bits) return;
  const double step = static_cast<double>(delta) * beta;
  for (std::size_t k = 0; k < prev.bias_row.size(); ++k)
    prev.bias_row[k] = static_cast<double>(static_cast<float>(step * prev.xd[k] + prev.bias_row[k]));
  if (delta != 0.0f) {
    prev.bias_row_size = magnitude(prev.bias_row);
    prev.bias_row_zeros = zeros_in(prev.bias_row);
  }
}

void hidden_sums_from_bias(packed_layer& y, const packed_layer& z, std::size_t height) {
  const auto rows = static_cast<std::size_t>(z.width) - z.first;
  const std::size_t cols = y.x.size();
  for (std::size_t j = 0; j < cols; ++j) {
    float sum = static_cast<float>(y.bias_row[j] * static_cast<double>(z.delta[0]) + 0.0);
    for (std::size_t k = 0; k < rows; ++k)
      sum = static_cast<float>(y.packed[packed_index(k, j, cols, height)] * static_cast<double>(z.delta[k + 1]) +
                               static_cast<double>(sum));
    y.delta[j] = sum;
  }
}

}  // namespace synova
