// The copy's architecture, function tables and weights.
#include "engine/network_copy.hpp"

#include <algorithm>
#include <cstddef>

#include "engine/transfer.hpp"

namespace synova {

network_copy::network_copy(const network& from) {
  n_.N = from.N;
  n_.nodes_in_layer = from.nodes_in_layer;
  n_.beta = from.beta;
  n_.epsilon = from.epsilon;
  create_architecture(n_);
  try {
    create_transfers_derivatives(n_);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the storage is released here.
    remove_network(n_);
    throw;
  }
  for (std::size_t l = 0; l < from.W.size(); ++l) {
    const matrix& w = *from.W[l];
    // The rows lie in one block, so a single copy moves them all; widening Rows first keeps the
    // product from overflowing int.
    std::copy(w.Matrix[0], w.Matrix[0] + static_cast<std::ptrdiff_t>(w.Rows) * w.Cols, n_.W[l]->Matrix[0]);
  }
}

}  // namespace synova
