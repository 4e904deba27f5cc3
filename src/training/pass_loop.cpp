// The start of a run and the way on after convergence; the passes themselves are inline.
#include "training/pass_loop.hpp"

namespace synova {

pass_loop::pass_loop(network& n, const float* pairs, int obs)
    : n_(n),
      first_(pairs),
      cursor_(pairs),
      pair_size_(static_cast<std::size_t>(n.nodes_in_layer.front() - 1 + n.nodes_in_layer.back())),
      obs_(obs),
      remaining_(obs),
      errors_(static_cast<std::size_t>(n.nodes_in_layer.back())) {
  n_.MAXERR = 0.0f;
}

void pass_loop::go_on() {
  cursor_ = first_;
  trained_ = 'a';
  remaining_ = obs_;
}

}  // namespace synova
