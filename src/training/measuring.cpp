// The measure's buffers; the pairs' loop is inline.
#include "training/measuring.hpp"

namespace synova {

pair_measure::pair_measure(const network& n, float tolerance)
    : inputs_(static_cast<std::size_t>(n.nodes_in_layer.front() - 1)),
      outputs_(static_cast<std::size_t>(n.nodes_in_layer.back())),
      tolerance_(tolerance),
      errors_(outputs_) {}

}  // namespace synova
