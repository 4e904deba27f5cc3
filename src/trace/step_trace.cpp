// The step as train_pair_plain takes it (feed, forward pass, errors, deltas, update), with the
// vectors copied out between the operations: a hidden layer's NET holds its slopes once the
// deltas are computed, so its net inputs are taken before.
#include "trace/step_trace.hpp"

#include <cstddef>

#include "engine/forward.hpp"
#include "engine/learning.hpp"
#include "engine/matrix.hpp"
#include "engine/transfer.hpp"

namespace synova {

namespace {

std::vector<float> column(const matrix* m) {
  std::vector<float> values(static_cast<std::size_t>(m->Rows));
  for (int r = 0; r < m->Rows; ++r) values[static_cast<std::size_t>(r)] = m->Matrix[r][0];
  return values;
}

std::vector<std::vector<float>> all_weights(const network& n) {
  std::vector<std::vector<float>> weights;
  for (const matrix* w : n.W) {
    const std::size_t count = static_cast<std::size_t>(w->Rows) * static_cast<std::size_t>(w->Cols);
    weights.emplace_back(w->Matrix[0], w->Matrix[0] + count);
  }
  return weights;
}

// Owns a one-column scratch matrix for the output layer's slopes, which the engine folds into
// DELTA without keeping them.
struct scratch_column {
  explicit scratch_column(int rows) : m(create_matrix(rows, 1)) {}
  ~scratch_column() { release_matrix(m); }
  scratch_column(const scratch_column&) = delete;
  scratch_column& operator=(const scratch_column&) = delete;
  matrix* m;
};

}  // namespace

step_trace trace_pair(network& n, const float* pair, long pass, int pair_number) {
  const auto layers = static_cast<std::size_t>(n.N);
  const std::size_t last = layers - 1;
  step_trace step;
  step.pass = pass;
  step.pair = pair_number;

  matrix* input = n.X[0];
  input->Matrix[0][0] = 1.0f;
  for (int r = 1; r < input->Rows; ++r) input->Matrix[r][0] = *pair++;
  for (int r = 0; r < n.ERROR->Rows; ++r) n.ERROR->Matrix[r][0] = *pair++;
  step.targets = column(n.ERROR);
  step.weights_before = all_weights(n);

  forward_propagate(n);
  step.net_inputs.resize(layers);
  step.outputs.resize(layers);
  step.outputs[0] = column(n.X[0]);
  for (std::size_t l = 1; l < layers; ++l) {
    step.net_inputs[l] = column(n.NET[l]);
    step.outputs[l] = column(n.X[l]);
  }

  step.updated = calculate_error(n) == 0;
  step.errors = column(n.ERROR);
  if (step.updated) {
    compute_deltas(n);
    step.slopes.resize(layers);
    step.deltas.resize(layers);
    for (std::size_t l = 1; l < layers; ++l) {
      step.deltas[l] = column(n.DELTA[l]);
      if (l < last) step.slopes[l] = column(n.NET[l]);
    }
    const scratch_column output_slopes(n.NET[last]->Rows);
    Ftransfer(n.derivative[last], n.NET[last], output_slopes.m);
    step.slopes[last] = column(output_slopes.m);

    // The update's own products, as backpropagate forms them before adding each to its weight.
    const double beta = static_cast<double>(n.beta);
    for (std::size_t i = 0; i < last; ++i) {
      const matrix* w = n.W[i];
      std::vector<double>& change = step.changes.emplace_back();
      change.reserve(static_cast<std::size_t>(w->Rows) * static_cast<std::size_t>(w->Cols));
      for (int j = 0; j < w->Rows; ++j) {
        const double product = static_cast<double>(n.DELTA[i + 1]->Matrix[j][0]) * beta;
        for (int k = 0; k < w->Cols; ++k) change.push_back(product * static_cast<double>(n.X[i]->Matrix[k][0]));
      }
    }
    backpropagate(n);
  }
  step.weights = all_weights(n);
  return step;
}

}  // namespace synova
