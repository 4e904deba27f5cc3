// Transfer functions. The logistic is formed in double from the library's exp and rounded
// to float once, on return; the derivative starts from that float.
#include "engine/transfer.hpp"

#include <cassert>

#include "engine/fault.hpp"

namespace synova {

// Supplies activation functions with their derivatives and fills the per-layer tables that hold
// them. Ftransfer applies a list of such functions to a column of values, one per row. An
// exponential that overflows leaves through a raised fault, so no value comes back.
float sigmoid00(float) { return 1.0f; }
float sigmoid00D(float) { return 0.0f; }

void report_exp_overflow(double argument) {
  if (float_fault_pending()) raise_fault({fault_kind::float_error});
  raise_fault({fault_kind::exp_overflow, argument});
}

float sigmoid01(float x) { return logistic(x); }

// At x = 0, y is 0.5 and the result 0.25; at x = 20, y already rounds to 1.0f and the result is
// exactly 0.
float sigmoid01D(float x) {
  const float y = sigmoid01(x);
  return static_cast<float>(static_cast<double>(y) * (1.0 - static_cast<double>(y)));
}

void create_transfers_derivatives(network& n) {
  for (int i = 1; i < n.N; ++i) {
    auto& t = n.transfer[static_cast<std::size_t>(i)];
    auto& d = n.derivative[static_cast<std::size_t>(i)];
    t[0] = sigmoid00;
    d[0] = sigmoid00D;
    // The output layer starts at 0 and so overwrites the constant pair just stored; with N = 3
    // only layer 1 keeps it.
    const int k = i < n.N - 1 ? 1 : 0;
    for (int j = k; j < n.nodes_in_layer[static_cast<std::size_t>(i)]; ++j) {
      t[static_cast<std::size_t>(j)] = sigmoid01;
      d[static_cast<std::size_t>(j)] = sigmoid01D;
    }
  }
}

void create_transfers_derivatives() { create_transfers_derivatives(net); }

void Ftransfer(const std::vector<sigmoid>& function, const matrix* INPUT, matrix* OUTPUT) {
  assert(function.size() >= static_cast<std::size_t>(INPUT->Rows) && OUTPUT->Rows >= INPUT->Rows);
  for (int i = 0; i < INPUT->Rows; ++i)
    OUTPUT->Matrix[i][0] = function[static_cast<std::size_t>(i)](INPUT->Matrix[i][0]);
}

}  // namespace synova
