#include "engine/trainer.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/forward.hpp"
#include "engine/kernels.hpp"
#include "engine/learning.hpp"
#include "engine/transfer.hpp"

namespace synova {

namespace {

std::optional<kernel_path> forced;

double magnitude(const std::vector<double>& row) {
  double size = 0.0;
  for (const double w : row) size += std::fabs(w);
  return size;
}

std::size_t zeros_in(const std::vector<double>& row) {
  return static_cast<std::size_t>(std::count(row.begin(), row.end(), 0.0));
}

// |v| as a bit pattern: ordered as the magnitudes are, with infinities and NaNs above every
// finite float. Taking the largest raises no flag and needs no branch.
inline std::uint32_t magnitude_bits(float v) { return std::bit_cast<std::uint32_t>(v) & 0x7FFFFFFFu; }

constexpr std::uint32_t infinity_bits = 0x7F800000u;

// The largest |w| of weights that are floats, or infinity when one is no number.
double largest_magnitude(const std::vector<double>& weights) {
  std::uint32_t largest = 0;
  for (const double w : weights) largest = std::max(largest, magnitude_bits(static_cast<float>(w)));
  return largest < infinity_bits ? static_cast<double>(std::bit_cast<float>(largest)) : HUGE_VAL;
}

// A bound on every |w| after an update by signals of magnitude at most delta_bits and inputs at
// most x_bits: each weight moves by at most |delta beta x|, and the margin covers every rounding.
// Anything that is no number makes the bound no number.
double grown_bound(double bound, double beta, std::uint32_t delta_bits, std::uint32_t x_bits) {
  const double step = std::fabs(beta) * static_cast<double>(std::bit_cast<float>(delta_bits)) *
                      static_cast<double>(std::bit_cast<float>(x_bits));
  return (bound + step) * (1.0 + 0x1p-20);
}

// A layer's float copy of its packed weights, or null when it keeps none.
template <typename Layer>
auto floats_of(Layer& y) -> decltype(y.packed_floats.data()) {
  return y.packed_floats.empty() ? nullptr : y.packed_floats.data();
}

// Whether no partial sum of a row of weights of total magnitude row_size can overflow a float
// with inputs of magnitude at most `largest` (as bits): every partial sum is within
// (1 + 2^-23)^n of the sum of |w x|, which is at most row_size x max |x|, and n < 2^15 keeps
// that factor below 1.004.
bool sum_stays_in_range(double row_size, std::uint32_t largest) {
  return largest < infinity_bits && std::isless(row_size * static_cast<double>(std::bit_cast<float>(largest)), 1e38);
}

}  // namespace

const char* path_name(kernel_path path) {
  switch (path) {
    case kernel_path::avx2: return "avx2";
    case kernel_path::avx512: return "avx512";
    case kernel_path::scalar: return "scalar";
    default: return "plain";
  }
}

bool path_available(kernel_path path) {
  switch (path) {
    case kernel_path::avx2: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case kernel_path::avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
             __builtin_cpu_supports("avx512vl") && path_available(kernel_path::avx2);
    default: return true;
  }
}

kernel_path selected_path() {
  if (forced) return *forced;
  kernel_path best = kernel_path::plain;
  for (kernel_path p : all_paths)
    if (path_available(p)) best = p;
  return best;
}

void force_path(std::optional<kernel_path> path) { forced = path; }

kernel_path path_for(const network& n) {
  if (forced) return *forced;
  long weights = 0;
  for (std::size_t i = 0; i + 1 < n.nodes_in_layer.size(); ++i)
    weights += static_cast<long>(n.nodes_in_layer[i]) * n.nodes_in_layer[i + 1];
  // Below this many weights per pair the vector kernels' fixed costs outweigh their width.
  constexpr long scalar_below = 40;
  if (weights < scalar_below) return kernel_path::scalar;
  return selected_path();
}

trainer::trainer(network& n) : trainer(n, path_for(n)) {}

trainer::trainer(network& n, kernel_path path) : n_(n), path_(path_available(path) ? path : kernel_path::plain) {
  if (path_ == kernel_path::avx2)
    k_ = {4, 0,
          [](const double* packed, const float*, std::size_t blocks, std::size_t cols, const double* x, const float*,
             bool sums_in_range, float* sums) { kernels::forward_avx2(packed, blocks, cols, x, sums_in_range, sums); },
          kernels::hidden_sums_avx2,
          [](double* packed, float*, std::size_t blocks, std::size_t cols, const float* delta, double beta,
             const double* x) { kernels::update_avx2(packed, blocks, cols, delta, beta, x); },
          kernels::updated_forward_avx2, kernels::logistic_avx2};
  else if (path_ == kernel_path::avx512)
    k_ = {8,
          kernels::few_blocks,
          kernels::forward_avx512,
          kernels::hidden_sums_avx512,
          kernels::update_avx512,
          kernels::updated_forward_avx512,
          kernels::logistic_avx512};
  if (path_ == kernel_path::avx2 || path_ == kernel_path::avx512) pack();
}

trainer::~trainer() { sync(); }

void trainer::pack() {
  const std::size_t h = k_.height;
  const auto blocks_of = [h](int rows) { return (static_cast<std::size_t>(rows) + h - 1) / h; };
  const auto L = static_cast<std::size_t>(n_.N);
  layers_.assign(L, {});
  for (std::size_t l = 0; l < L; ++l) {
    layer& y = layers_[l];
    y.width = n_.nodes_in_layer[l];
    const auto width = static_cast<std::size_t>(y.width);
    y.x.assign(width, 0.0f);
    y.xd.assign(width, 0.0);
    if (l > 0) {
      y.first = l + 1 < L ? 1 : 0;
      y.blocks = blocks_of(y.width - static_cast<int>(y.first));
      y.net.assign(y.first + y.blocks * h, 0.0f);
      y.slope.assign(width, 0.0f);
      y.delta.assign(y.first + y.blocks * h, 0.0f);
    }
  }
  for (std::size_t l = 0; l + 1 < L; ++l) {
    const matrix* w = n_.W[l];
    const auto cols = static_cast<std::size_t>(w->Cols);
    const auto first = static_cast<int>(layers_[l + 1].first);
    layer& y = layers_[l];
    y.packed.assign(layers_[l + 1].blocks * h * cols, 0.0);
    for (int r = first; r < w->Rows; ++r)
      for (std::size_t k = 0; k < cols; ++k)
        y.packed[packed_index(r - first, k, cols)] = static_cast<double>(w->Matrix[r][k]);
    if (layers_[l + 1].blocks <= k_.blocks_with_floats)
      y.packed_floats.assign(y.packed.begin(), y.packed.end());
    y.weight_bound = largest_magnitude(y.packed);
    y.bound_is_exact = true;
    if (first == 1) {
      y.bias_row.assign(w->Matrix[0], w->Matrix[0] + cols);
      y.bias_row_size = magnitude(y.bias_row);
      y.bias_row_zeros = zeros_in(y.bias_row);
    }
  }
  error_.assign(static_cast<std::size_t>(n_.nodes_in_layer[L - 1]), 0.0f);
  held_inputs_.assign(layers_[0].xd.size(), 0.0);
}

std::size_t trainer::packed_index(int row, std::size_t col, std::size_t cols) const {
  const auto r = static_cast<std::size_t>(row);
  return (r / k_.height) * cols * k_.height + col * k_.height + r % k_.height;
}

int trainer::train_pair(const float* pair) {
  switch (path_) {
    case kernel_path::plain: return train_pair_plain(pair);
    case kernel_path::scalar: return train_pair_scalar(pair);
    default: return train_pair_vector(pair);
  }
}

int trainer::train_pair_plain(const float* pair) {
  matrix* input = n_.X[0];
  input->Matrix[0][0] = 1.0f;
  for (int r = 1; r < input->Rows; ++r) input->Matrix[r][0] = *pair++;
  for (int r = 0; r < n_.ERROR->Rows; ++r) n_.ERROR->Matrix[r][0] = *pair++;
  forward_propagate(n_);
  const int within = calculate_error(n_);
  if (within == 0) {
    compute_deltas(n_);
    backpropagate(n_);
  }
  return within;
}

// The plain engine's loops in one pass over the record: the same values in the same order,
// with the logistic's derivative taken from the node's float output (the rounded logistic of
// its net input) instead of a second exponential.
int trainer::train_pair_scalar(const float* pair) {
  const auto L = static_cast<std::size_t>(n_.N);
  float* x0 = n_.X[0]->Matrix[0];
  const auto inputs = static_cast<std::size_t>(n_.X[0]->Rows);
  x0[0] = 1.0f;
  for (std::size_t r = 1; r < inputs; ++r) x0[r] = *pair++;
  float* error = n_.ERROR->Matrix[0];
  const auto outputs = static_cast<std::size_t>(n_.ERROR->Rows);
  for (std::size_t r = 0; r < outputs; ++r) error[r] = *pair++;

  for (std::size_t l = 0; l + 1 < L; ++l) {
    const matrix* w = n_.W[l];
    const auto rows = static_cast<std::size_t>(w->Rows);
    const auto cols = static_cast<std::size_t>(w->Cols);
    const float* weights = w->Matrix[0];
    const float* x = n_.X[l]->Matrix[0];
    float* net_in = n_.NET[l + 1]->Matrix[0];
    float* out = n_.X[l + 1]->Matrix[0];
    for (std::size_t j = 0; j < rows; ++j) {
      float sum = 0.0f;
      for (std::size_t k = 0; k < cols; ++k)
        sum = static_cast<float>(static_cast<double>(weights[j * cols + k]) * static_cast<double>(x[k]) +
                                 static_cast<double>(sum));
      net_in[j] = sum;
    }
    // A hidden layer's bias node is 1.0 without an exponential, whatever its net input.
    const std::size_t first = l + 2 < L ? 1 : 0;
    if (first == 1) out[0] = 1.0f;
    for (std::size_t j = first; j < rows; ++j) out[j] = logistic(net_in[j]);
  }

  const float* y = n_.X[L - 1]->Matrix[0];
  int within = 1;
  for (std::size_t i = 0; i < outputs; ++i) {
    const double d = static_cast<double>(error[i]) - static_cast<double>(y[i]);
    error[i] = static_cast<float>(d);
    const float Z = static_cast<float>(std::fabs(d));
    if (Z > n_.epsilon) within = 0;
    if (Z > n_.MAXERR) n_.MAXERR = Z;
  }
  if (within != 0) return within;

  float* out_delta = n_.DELTA[L - 1]->Matrix[0];
  for (std::size_t i = 0; i < outputs; ++i) {
    const double v = static_cast<double>(y[i]);
    const float slope = static_cast<float>(v * (1.0 - v));
    out_delta[i] = static_cast<float>(static_cast<double>(slope) * static_cast<double>(error[i]));
  }
  for (std::size_t h = L - 2; h >= 1; --h) {
    const matrix* w = n_.W[h];
    const auto rows = static_cast<std::size_t>(w->Rows);
    const auto cols = static_cast<std::size_t>(w->Cols);
    const float* weights = w->Matrix[0];
    const float* next = n_.DELTA[h + 1]->Matrix[0];
    const float* x = n_.X[h]->Matrix[0];
    float* net_in = n_.NET[h]->Matrix[0];
    float* delta = n_.DELTA[h]->Matrix[0];
    for (std::size_t j = 0; j < cols; ++j) {
      float sum = 0.0f;
      for (std::size_t k = 0; k < rows; ++k)
        sum = static_cast<float>(static_cast<double>(weights[k * cols + j]) * static_cast<double>(next[k]) +
                                 static_cast<double>(sum));
      delta[j] = sum;
    }
    net_in[0] = sigmoid00D(net_in[0]);
    for (std::size_t j = 1; j < cols; ++j) {
      const double v = static_cast<double>(x[j]);
      net_in[j] = static_cast<float>(v * (1.0 - v));
    }
    for (std::size_t j = 0; j < cols; ++j)
      delta[j] = static_cast<float>(static_cast<double>(delta[j]) * static_cast<double>(net_in[j]));
  }
  const double beta = static_cast<double>(n_.beta);
  for (std::size_t l = 0; l + 1 < L; ++l) {
    matrix* w = n_.W[l];
    const auto rows = static_cast<std::size_t>(w->Rows);
    const auto cols = static_cast<std::size_t>(w->Cols);
    float* weights = w->Matrix[0];
    const float* delta = n_.DELTA[l + 1]->Matrix[0];
    const float* x = n_.X[l]->Matrix[0];
    for (std::size_t j = 0; j < rows; ++j) {
      const double step = static_cast<double>(delta[j]) * beta;
      for (std::size_t k = 0; k < cols; ++k)
        weights[j * cols + k] =
            static_cast<float>(step * static_cast<double>(x[k]) + static_cast<double>(weights[j * cols + k]));
    }
  }
  return within;
}

// The same arithmetic as the plain engine, in the same order per value. The derivative of a
// logistic node is formed from its float output, which is the rounded logistic of its net input.
void trainer::forward_vector(const float* inputs) {
  const std::size_t L = layers_.size();
  layer& in = layers_[0];
  const std::size_t count = in.x.size() - 1;
  in.x[0] = 1.0f;
  in.xd[0] = 1.0;
  std::copy(inputs, inputs + count, in.x.begin() + 1);
  in.largest = std::max(magnitude_bits(1.0f), kernels::widen_avx2(inputs, in.xd.data() + 1, count));
  for (std::size_t l = 0; l + 1 < L; ++l) {
    layer& next = layers_[l + 1];
    const std::size_t first = next.first;
    layer& prev = layers_[l];
    const auto cols = static_cast<double>(prev.x.size());
    bool in_range = sum_stays_in_range(prev.weight_bound * cols, prev.largest);
    // The bound is found again from the weights as the held update leaves them.
    if (!in_range) finish_updates();
    if (!in_range && !prev.bound_is_exact) {
      prev.weight_bound = largest_magnitude(prev.packed);
      prev.bound_is_exact = true;
      in_range = sum_stays_in_range(prev.weight_bound * cols, prev.largest);
    }
    if (l == 0 && update_held_) {
      const layer& z = layers_[1];
      k_.updated_forward(prev.packed.data(), next.blocks, prev.x.size(), prev.xd.data(),
                         {z.delta.data() + z.first, held_beta_, held_inputs_.data()}, next.net.data() + first);
      update_held_ = false;
    } else {
      k_.forward(prev.packed.data(), floats_of(prev), next.blocks, prev.x.size(), prev.xd.data(), prev.x.data(),
                 in_range, next.net.data() + first);
    }
    // A hidden layer's bias node is 1.0 without an exponential, whatever its net input.
    if (first == 1) {
      next.x[0] = 1.0f;
      next.xd[0] = 1.0;
      next.bias_net_due = true;
      // A sum that might overflow is formed now, raising the flags as the plain pass would.
      if (!sum_stays_in_range(layers_[l].bias_row_size, layers_[l].largest)) form_bias_net(l);
    }
    next.largest =
        k_.logistic(next.net.data() + first, next.x.data() + first, next.xd.data() + first, next.x.size() - first);
  }
}

void trainer::form_bias_net(std::size_t l) {
  const layer& prev = layers_[l];
  layer& next = layers_[l + 1];
  float sum = 0.0f;
  for (std::size_t k = 0; k < prev.bias_row.size(); ++k)
    sum = static_cast<float>(prev.bias_row[k] * prev.xd[k] + static_cast<double>(sum));
  next.net[0] = sum;
  next.bias_net_due = false;
}

// The bias node's error signal is its sum times the derivative 0: a zero, which leaves every
// weight as it is but a zero (whose sign it may change), unless an input is no finite number.
// Only a signal that is no number changes more.
void trainer::update_bias_row(std::size_t l, double beta) {
  layer& prev = layers_[l];
  const float delta = layers_[l + 1].delta[0];
  if (delta == 0.0f && prev.bias_row_zeros == 0 && prev.largest < infinity_bits) return;
  const double step = static_cast<double>(delta) * beta;
  for (std::size_t k = 0; k < prev.bias_row.size(); ++k)
    prev.bias_row[k] = static_cast<double>(static_cast<float>(step * prev.xd[k] + prev.bias_row[k]));
  if (delta != 0.0f) {
    prev.bias_row_size = magnitude(prev.bias_row);
    prev.bias_row_zeros = zeros_in(prev.bias_row);
  }
}

const float* trainer::forward_only(const float* inputs) {
  if (path_ == kernel_path::plain || path_ == kernel_path::scalar) {
    matrix* input = n_.X[0];
    input->Matrix[0][0] = 1.0f;
    for (int r = 1; r < input->Rows; ++r) input->Matrix[r][0] = inputs[r - 1];
    forward_propagate(n_);
    return n_.X.back()->Matrix[0];
  }
  forward_vector(inputs);
  presented_ = true;
  missed_ = false;
  return layers_.back().x.data();
}

int trainer::train_pair_vector(const float* pair) {
  const std::size_t L = layers_.size();
  forward_vector(pair);
  const float* targets = pair + (layers_[0].x.size() - 1);

  layer& out = layers_[L - 1];
  const int within =
      kernels::output_errors_avx2(targets, out.x.data(), error_.size(), n_.epsilon, n_.MAXERR, error_.data());
  presented_ = true;
  missed_ = within == 0;
  if (within != 0) return within;
  any_miss_ = true;

  kernels::logistic_deltas_avx2(out.x.data(), error_.data(), nullptr, out.delta.data(), error_.size());
  for (std::size_t h = L - 2; h >= 1; --h) {
    layer& y = layers_[h];
    const layer& z = layers_[h + 1];
    const auto rows = static_cast<std::size_t>(z.width) - z.first;
    if (z.first == 0 || z.delta[0] == 0.0f) {
      // A bias node's signal of zero adds a zero to a sum of +0: the sums start from row 1.
      k_.hidden_sums(y.packed.data(), rows, y.x.size(), z.delta.data() + z.first, y.delta.data());
    } else {
      const std::size_t cols = y.x.size();
      for (std::size_t j = 0; j < cols; ++j) {
        float sum = static_cast<float>(y.bias_row[j] * static_cast<double>(z.delta[0]) + 0.0);
        for (std::size_t k = 0; k < rows; ++k)
          sum = static_cast<float>(y.packed[packed_index(static_cast<int>(k), j, cols)] *
                                       static_cast<double>(z.delta[k + 1]) +
                                   static_cast<double>(sum));
        y.delta[j] = sum;
      }
    }
    y.slope[0] = sigmoid00D(y.net[0]);
    y.delta[0] = static_cast<float>(static_cast<double>(y.delta[0]) * static_cast<double>(y.slope[0]));
    kernels::logistic_deltas_avx2(y.x.data() + 1, y.delta.data() + 1, y.slope.data() + 1, y.delta.data() + 1,
                                  y.x.size() - 1);
  }
  const double beta = static_cast<double>(n_.beta);
  for (std::size_t l = 0; l + 1 < L; ++l) {
    const layer& z = layers_[l + 1];
    layer& y = layers_[l];
    y.weight_bound = grown_bound(y.weight_bound, beta,
                                 kernels::largest_bits_avx2(z.delta.data() + z.first, z.blocks * k_.height), y.largest);
    y.bound_is_exact = false;
    if (z.first == 1) update_bias_row(l, beta);
    if (l == 0 && k_.updated_forward != nullptr && z.blocks > kernels::few_blocks) {
      // Held back for the next forward pass, which then reads the weights once for both.
      held_beta_ = beta;
      std::swap(y.xd, held_inputs_);
      update_held_ = true;
    } else {
      k_.update(y.packed.data(), floats_of(y), z.blocks, y.x.size(), z.delta.data() + z.first, beta, y.xd.data());
    }
  }
  return within;
}

void trainer::finish_updates() {
  if (!update_held_) return;
  layer& y = layers_[0];
  const layer& z = layers_[1];
  k_.update(y.packed.data(), floats_of(y), z.blocks, y.x.size(), z.delta.data() + z.first, held_beta_,
            held_inputs_.data());
  update_held_ = false;
}

void trainer::sync() {
  finish_updates();
  if (path_ == kernel_path::plain || path_ == kernel_path::scalar || !presented_) return;
  const std::size_t L = layers_.size();
  for (std::size_t l = 0; l < L; ++l) {
    const layer& y = layers_[l];
    for (std::size_t j = 0; j < y.x.size(); ++j) n_.X[l]->Matrix[j][0] = y.x[j];
    if (l == 0) continue;
    const bool hidden = l + 1 < L;
    if (hidden && !missed_ && y.bias_net_due) form_bias_net(l - 1);
    for (std::size_t j = 0; j < y.x.size(); ++j) {
      n_.NET[l]->Matrix[j][0] = hidden && missed_ ? y.slope[j] : y.net[j];
      if (any_miss_) n_.DELTA[l]->Matrix[j][0] = y.delta[j];
    }
  }
  for (std::size_t i = 0; i < error_.size(); ++i) n_.ERROR->Matrix[i][0] = error_[i];
  if (any_miss_)
    for (std::size_t l = 0; l + 1 < L; ++l) {
      matrix* w = n_.W[l];
      const auto cols = static_cast<std::size_t>(w->Cols);
      const layer& y = layers_[l];
      const auto first = static_cast<int>(layers_[l + 1].first);
      if (first == 1)
        for (std::size_t k = 0; k < cols; ++k) w->Matrix[0][k] = static_cast<float>(y.bias_row[k]);
      for (int r = first; r < w->Rows; ++r)
        for (std::size_t k = 0; k < cols; ++k)
          w->Matrix[r][k] = static_cast<float>(y.packed[packed_index(r - first, k, cols)]);
    }
  presented_ = false;
  any_miss_ = false;
}

}  // namespace synova
