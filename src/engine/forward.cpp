#include "engine/forward.hpp"

#include <bit>
#include <cassert>
#include <cstdint>

#include "engine/transfer.hpp"

namespace synova {

void forward_propagate(network& n) {
  // By its bits: a comparison could raise a flag the caller reads.
  assert(std::bit_cast<std::uint32_t>(n.X[0]->Matrix[0][0]) == std::bit_cast<std::uint32_t>(1.0f) &&
         "the input layer's bias node is 1.0");
  for (int i = 0; i + 1 < n.N; ++i) {
    const auto layer = static_cast<std::size_t>(i);
    matrix_multiply(n.W[layer], n.X[layer], n.NET[layer + 1]);
    Ftransfer(n.transfer[layer + 1], n.NET[layer + 1], n.X[layer + 1]);
  }
}

void forward_propagate() { forward_propagate(net); }

}  // namespace synova
