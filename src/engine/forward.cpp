/*
 * Carries an input vector through the layers in order, each step reading the outputs the one
 * before it stored.
 */
#include "engine/forward.hpp"

#include "engine/transfer.hpp"

namespace synova {

void forward_propagate(network& n) {
  for (int i = 0; i + 1 < n.N; ++i) {
    const auto layer = static_cast<std::size_t>(i);
    matrix_multiply(n.W[layer], n.X[layer], n.NET[layer + 1]);
    Ftransfer(n.transfer[layer + 1], n.NET[layer + 1], n.X[layer + 1]);
  }
}

void forward_propagate() { forward_propagate(net); }

}  // namespace synova
