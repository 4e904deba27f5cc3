/*
 * One learning step on a network whose outputs and net inputs are already in X and NET, with the
 * targets in ERROR. calculate_error turns the targets into differences, compute_deltas carries
 * those back from the output layer to layer 1, and backpropagate adds the resulting corrections to
 * W. The order is fixed, since each stage reads what the one before left in the network.
 * compute_deltas also overwrites the hidden NET, so it needs fresh net inputs before it runs
 * again.
 */
#include "engine/learning.hpp"

#include <cassert>
#include <cmath>

#include "engine/transfer.hpp"

namespace synova {

int calculate_error(network& n) {
  int result = 1;
  matrix* output = n.X[static_cast<std::size_t>(n.N - 1)];
  for (int i = 0; i < n.ERROR->Rows; ++i) {
    const double d = static_cast<double>(n.ERROR->Matrix[i][0]) - static_cast<double>(output->Matrix[i][0]);
    n.ERROR->Matrix[i][0] = static_cast<float>(d);
    const float Z = static_cast<float>(std::fabs(d));
    if (Z > n.epsilon) result = 0;
    if (Z > n.MAXERR) n.MAXERR = Z;
  }
  return result;
}

void compute_deltas(network& n) {
  assert(n.N >= 2 && "the hidden layers run from N-2 down to 1");
  const auto L = static_cast<std::size_t>(n.N - 1);
  // The slopes go into DELTA first and are then scaled in place, which leaves the output layer's
  // NET unchanged.
  Ftransfer(n.derivative[L], n.NET[L], n.DELTA[L]);
  multiply(n.DELTA[L], n.ERROR, n.DELTA[L]);
  // With N = 2 this starts at 0 and does nothing; the index is unsigned, so N = 1 would wrap
  // around.
  for (std::size_t layer = L - 1; layer >= 1; --layer) {
    const matrix* weights = n.W[layer];
    const matrix* next_delta = n.DELTA[layer + 1];
    matrix* delta = n.DELTA[layer];
    // DELTA[n][j] = sum over the rows k = 0, 1, ... of W[n][k][j] x DELTA[n+1][k]: each
    // product and addition in double, the running sum rounded to float before the next k.
    for (int j = 0; j < weights->Cols; ++j) {
      float sum = 0.0f;
      for (int k = 0; k < weights->Rows; ++k)
        sum = static_cast<float>(static_cast<double>(weights->Matrix[k][j]) *
                                     static_cast<double>(next_delta->Matrix[k][0]) +
                                 static_cast<double>(sum));
      delta->Matrix[j][0] = sum;
    }
    Ftransfer(n.derivative[layer], n.NET[layer], n.NET[layer]);
    multiply(n.DELTA[layer], n.NET[layer], n.DELTA[layer]);
  }
}

void backpropagate(network& n) {
  const double beta = static_cast<double>(n.beta);
  for (std::size_t i = 0; i + 1 < static_cast<std::size_t>(n.N); ++i) {
    matrix* weights = n.W[i];
    const matrix* delta = n.DELTA[i + 1];
    const matrix* input = n.X[i];
    for (int j = 0; j < weights->Rows; ++j) {
      // ERROR is target minus output, so corrections are added: delta 0.5, beta 0.25 and input 2
      // raise a weight of 1 to 1.25.
      const double step = static_cast<double>(delta->Matrix[j][0]) * beta;
      float* row = weights->Matrix[j];
      for (int k = 0; k < weights->Cols; ++k)
        row[k] = static_cast<float>(step * static_cast<double>(input->Matrix[k][0]) + static_cast<double>(row[k]));
    }
  }
}

int calculate_error() { return calculate_error(net); }
void compute_deltas() { compute_deltas(net); }
void backpropagate() { backpropagate(net); }

}  // namespace synova
