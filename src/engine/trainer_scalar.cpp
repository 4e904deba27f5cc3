/*
 * Trains or evaluates a network directly on its record, either through the engine's separate
 * operations or in one fused pass. A training pair is read as the inputs without the bias,
 * followed by the targets. Both training functions run forward, measure the errors, and go on to
 * deltas and weight updates only on a miss, returning 0 then and nonzero when the pair is within
 * tolerance. ERROR holds the targets until the errors are formed.
 */
#include "engine/trainer_scalar.hpp"

#include <cassert>
#include <cmath>
#include <cstddef>

#include "engine/forward.hpp"
#include "engine/learning.hpp"
#include "engine/transfer.hpp"

namespace synova {

int train_pair_plain(network& n, const float* pair) {
  matrix* input = n.X[0];
  input->Matrix[0][0] = 1.0f;
  for (int r = 1; r < input->Rows; ++r) input->Matrix[r][0] = *pair++;
  for (int r = 0; r < n.ERROR->Rows; ++r) n.ERROR->Matrix[r][0] = *pair++;
  forward_propagate(n);
  const int within = calculate_error(n);
  if (within == 0) {
    compute_deltas(n);
    backpropagate(n);
  }
  return within;
}

// The result points into the last X matrix, so the next pass overwrites it.
const float* forward_plain(network& n, const float* inputs) {
  matrix* input = n.X[0];
  input->Matrix[0][0] = 1.0f;
  for (int r = 1; r < input->Rows; ++r) input->Matrix[r][0] = inputs[r - 1];
  forward_propagate(n);
  return n.X.back()->Matrix[0];
}

// The plain engine's loops in one pass over the record: the same values in the same order,
// with the logistic's derivative taken from the node's float output (the rounded logistic of
// its net input) instead of a second exponential.
int train_pair_scalar(network& n, const float* pair) {
  // With N = 2, L - 2 is 0 and the hidden loop is skipped; a smaller N would wrap the unsigned
  // subtraction.
  assert(n.N >= 2 && "the hidden layers run from N-2 down to 1");
  const auto L = static_cast<std::size_t>(n.N);
  float* x0 = n.X[0]->Matrix[0];
  const auto inputs = static_cast<std::size_t>(n.X[0]->Rows);
  x0[0] = 1.0f;
  for (std::size_t r = 1; r < inputs; ++r) x0[r] = *pair++;
  float* error = n.ERROR->Matrix[0];
  const auto outputs = static_cast<std::size_t>(n.ERROR->Rows);
  for (std::size_t r = 0; r < outputs; ++r) error[r] = *pair++;

  for (std::size_t l = 0; l + 1 < L; ++l) {
    const matrix* w = n.W[l];
    const auto rows = static_cast<std::size_t>(w->Rows);
    const auto cols = static_cast<std::size_t>(w->Cols);
    const float* weights = w->Matrix[0];
    const float* x = n.X[l]->Matrix[0];
    float* net_in = n.NET[l + 1]->Matrix[0];
    float* out = n.X[l + 1]->Matrix[0];
    // The sum is rounded to float after each term, so neither the order nor the rounding may
    // change: 16777216 + 1 rounds back to 16777216. Row 0 is summed even for a bias node, because
    // the backward pass needs its net input.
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

  const float* y = n.X[L - 1]->Matrix[0];
  int within = 1;
  // Targets in ERROR become target minus output. A magnitude equal to epsilon still counts as
  // within, and MAXERR can grow even on a hit. Target 1, output 0.75 and epsilon 0.1 give 0.25, a
  // miss.
  for (std::size_t i = 0; i < outputs; ++i) {
    const double d = static_cast<double>(error[i]) - static_cast<double>(y[i]);
    error[i] = static_cast<float>(d);
    const float Z = static_cast<float>(std::fabs(d));
    if (Z > n.epsilon) within = 0;
    if (Z > n.MAXERR) n.MAXERR = Z;
  }
  if (within != 0) return within;

  float* out_delta = n.DELTA[L - 1]->Matrix[0];
  // Continuing that example, the slope is 0.75 * 0.25 = 0.1875 and the delta 0.1875 * 0.25 =
  // 0.046875.
  for (std::size_t i = 0; i < outputs; ++i) {
    const double v = static_cast<double>(y[i]);
    const float slope = static_cast<float>(v * (1.0 - v));
    out_delta[i] = static_cast<float>(static_cast<double>(slope) * static_cast<double>(error[i]));
  }
  // Runs from the last hidden layer down, since each layer needs the deltas of the one after it.
  // The weights are read by column here and must still be those of the forward pass.
  for (std::size_t h = L - 2; h >= 1; --h) {
    const matrix* w = n.W[h];
    const auto rows = static_cast<std::size_t>(w->Rows);
    const auto cols = static_cast<std::size_t>(w->Cols);
    const float* weights = w->Matrix[0];
    const float* next = n.DELTA[h + 1]->Matrix[0];
    const float* x = n.X[h]->Matrix[0];
    float* net_in = n.NET[h]->Matrix[0];
    float* delta = n.DELTA[h]->Matrix[0];
    for (std::size_t j = 0; j < cols; ++j) {
      float sum = 0.0f;
      for (std::size_t k = 0; k < rows; ++k)
        sum = static_cast<float>(static_cast<double>(weights[k * cols + j]) * static_cast<double>(next[k]) +
                                 static_cast<double>(sum));
      delta[j] = sum;
    }
    // NET is reused to hold the derivatives. The bias node's comes from its net input, because its
    // output is fixed at 1.0, where v * (1 - v) would be 0.
    net_in[0] = sigmoid00D(net_in[0]);
    for (std::size_t j = 1; j < cols; ++j) {
      const double v = static_cast<double>(x[j]);
      net_in[j] = static_cast<float>(v * (1.0 - v));
    }
    for (std::size_t j = 0; j < cols; ++j)
      delta[j] = static_cast<float>(static_cast<double>(delta[j]) * static_cast<double>(net_in[j]));
  }
  const double beta = static_cast<double>(n.beta);
  // Weights change only after every delta is formed; updating earlier would feed new weights into
  // the hidden sums.
  for (std::size_t l = 0; l + 1 < L; ++l) {
    matrix* w = n.W[l];
    const auto rows = static_cast<std::size_t>(w->Rows);
    const auto cols = static_cast<std::size_t>(w->Cols);
    float* weights = w->Matrix[0];
    const float* delta = n.DELTA[l + 1]->Matrix[0];
    const float* x = n.X[l]->Matrix[0];
    for (std::size_t j = 0; j < rows; ++j) {
      // The step stays in double and only the new weight is rounded: delta 0.046875 with beta 0.5
      // gives 0.0234375, added in full where x is 1.0.
      const double step = static_cast<double>(delta[j]) * beta;
      for (std::size_t k = 0; k < cols; ++k)
        weights[j * cols + k] =
            static_cast<float>(step * static_cast<double>(x[k]) + static_cast<double>(weights[j * cols + k]));
    }
  }
  return within;
}

}  // namespace synova
