#include "engine/trainer.hpp"

#include <cmath>

#include "engine/forward.hpp"
#include "engine/kernels.hpp"
#include "engine/learning.hpp"
#include "engine/transfer.hpp"

namespace synova {

namespace {

std::optional<kernel_path> forced;

std::size_t blocks_of(int rows) { return (static_cast<std::size_t>(rows) + 3) / 4; }

}  // namespace

const char* path_name(kernel_path path) { return path == kernel_path::avx2 ? "avx2" : "plain"; }

bool path_available(kernel_path path) {
  if (path == kernel_path::plain) return true;
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

kernel_path selected_path() {
  if (forced) return *forced;
  return path_available(kernel_path::avx2) ? kernel_path::avx2 : kernel_path::plain;
}

void force_path(std::optional<kernel_path> path) { forced = path; }

trainer::trainer(network& n) : trainer(n, selected_path()) {}

trainer::trainer(network& n, kernel_path path) : n_(n), path_(path_available(path) ? path : kernel_path::plain) {
  if (path_ == kernel_path::avx2) pack();
}

trainer::~trainer() { sync(); }

void trainer::pack() {
  const auto L = static_cast<std::size_t>(n_.N);
  layers_.assign(L, {});
  for (std::size_t l = 0; l < L; ++l) {
    layer& y = layers_[l];
    y.width = n_.nodes_in_layer[l];
    const auto width = static_cast<std::size_t>(y.width);
    y.x.assign(width, 0.0f);
    y.xd.assign(width, 0.0);
    if (l > 0) {
      y.blocks = blocks_of(y.width);
      y.net.assign(y.blocks * 4, 0.0f);
      y.slope.assign(width, 0.0f);
      y.delta.assign(y.blocks * 4, 0.0f);
    }
  }
  for (std::size_t l = 0; l + 1 < L; ++l) {
    const matrix* w = n_.W[l];
    const auto cols = static_cast<std::size_t>(w->Cols);
    std::vector<double>& p = layers_[l].packed;
    p.assign(blocks_of(w->Rows) * 4 * cols, 0.0);
    for (int r = 0; r < w->Rows; ++r)
      for (std::size_t k = 0; k < cols; ++k)
        p[(static_cast<std::size_t>(r) / 4) * cols * 4 + k * 4 + static_cast<std::size_t>(r) % 4] =
            static_cast<double>(w->Matrix[r][k]);
  }
  error_.assign(static_cast<std::size_t>(n_.nodes_in_layer[L - 1]), 0.0f);
}

int trainer::train_pair(const float* pair) {
  return path_ == kernel_path::avx2 ? train_pair_vector(pair) : train_pair_plain(pair);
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

// The same arithmetic as the plain engine, in the same order per value. The derivative of a
// logistic node is formed from its float output, which is the rounded logistic of its net input.
int trainer::train_pair_vector(const float* pair) {
  const std::size_t L = layers_.size();
  layer& in = layers_[0];
  in.x[0] = 1.0f;
  in.xd[0] = 1.0;
  for (std::size_t r = 1; r < in.x.size(); ++r) {
    in.x[r] = pair[r - 1];
    in.xd[r] = static_cast<double>(pair[r - 1]);
  }
  const float* targets = pair + (in.x.size() - 1);

  for (std::size_t l = 0; l + 1 < L; ++l) {
    layer& next = layers_[l + 1];
    kernels::forward_avx2(layers_[l].packed.data(), next.blocks, layers_[l].x.size(), layers_[l].xd.data(),
                          next.net.data());
    const bool hidden = l + 2 < L;
    for (std::size_t j = 0; j < next.x.size(); ++j) {
      const float out = hidden && j == 0 ? sigmoid00(next.net[j]) : sigmoid01(next.net[j]);
      next.x[j] = out;
      next.xd[j] = static_cast<double>(out);
    }
  }

  layer& out = layers_[L - 1];
  int within = 1;
  for (std::size_t i = 0; i < error_.size(); ++i) {
    const double d = static_cast<double>(targets[i]) - static_cast<double>(out.x[i]);
    error_[i] = static_cast<float>(d);
    const float Z = static_cast<float>(std::fabs(d));
    if (Z > n_.epsilon) within = 0;
    if (Z > n_.MAXERR) n_.MAXERR = Z;
  }
  presented_ = true;
  missed_ = within == 0;
  if (within != 0) return within;
  any_miss_ = true;

  for (std::size_t i = 0; i < error_.size(); ++i) {
    const float y = out.x[i];
    const float slope = static_cast<float>(static_cast<double>(y) * (1.0 - static_cast<double>(y)));
    out.delta[i] = static_cast<float>(static_cast<double>(slope) * static_cast<double>(error_[i]));
  }
  for (std::size_t h = L - 2; h >= 1; --h) {
    layer& y = layers_[h];
    kernels::hidden_sums_avx2(y.packed.data(), static_cast<std::size_t>(layers_[h + 1].width), y.x.size(),
                              layers_[h + 1].delta.data(), y.delta.data());
    y.slope[0] = sigmoid00D(y.net[0]);
    for (std::size_t j = 1; j < y.x.size(); ++j) {
      const double v = static_cast<double>(y.x[j]);
      y.slope[j] = static_cast<float>(v * (1.0 - v));
    }
    for (std::size_t j = 0; j < y.x.size(); ++j)
      y.delta[j] = static_cast<float>(static_cast<double>(y.delta[j]) * static_cast<double>(y.slope[j]));
  }
  const double beta = static_cast<double>(n_.beta);
  for (std::size_t l = 0; l + 1 < L; ++l)
    kernels::update_avx2(layers_[l].packed.data(), layers_[l + 1].blocks, layers_[l].x.size(),
                         layers_[l + 1].delta.data(), beta, layers_[l].xd.data());
  return within;
}

void trainer::sync() {
  if (path_ != kernel_path::avx2 || !presented_) return;
  const std::size_t L = layers_.size();
  for (std::size_t l = 0; l < L; ++l) {
    const layer& y = layers_[l];
    for (std::size_t j = 0; j < y.x.size(); ++j) n_.X[l]->Matrix[j][0] = y.x[j];
    if (l == 0) continue;
    const bool hidden = l + 1 < L;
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
      const std::vector<double>& p = layers_[l].packed;
      for (int r = 0; r < w->Rows; ++r)
        for (std::size_t k = 0; k < cols; ++k)
          w->Matrix[r][k] =
              static_cast<float>(p[(static_cast<std::size_t>(r) / 4) * cols * 4 + k * 4 + static_cast<std::size_t>(r) % 4]);
    }
  presented_ = false;
  any_miss_ = false;
}

}  // namespace synova
