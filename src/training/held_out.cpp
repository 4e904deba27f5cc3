// Measuring the held-out pairs after each pass and keeping the best weights.
#include "training/held_out.hpp"

#include <algorithm>
#include <cstddef>

#include "files/architecture_file.hpp"

namespace synova {

// The buffer gets its full size here, because after_pass copies into it through a bare pointer and
// never grows it.
held_out_watch::held_out_watch(const network& n, const held_out_settings& settings)
    : settings_(settings), measure_(n, n.epsilon), rule_(settings.patience) {
  if (settings_.keep_best) best_weights_.resize(static_cast<std::size_t>(weight_count(n.nodes_in_layer)));
}

// The pass is offered before patience is checked, so a new best counts as 0 passes waited. With
// patience 3 and the best at pass 5, pass 8 returns true.
bool held_out_watch::after_pass(trainer& t, long pass) {
  last_ = measure_.run(t, settings_.pairs, settings_.count);
  if (rule_.offer(pass, last_.mse)) {
    best_ = last_;
    if (settings_.keep_best) t.copy_weights(best_weights_.data());
  }
  return rule_.ran_out(pass);
}

void held_out_watch::restore_best(network& n) const {
  // Without a best pass the buffer holds only zeros, and without keep_best it is empty.
  if (rule_.best_pass() == 0 || !settings_.keep_best) return;
  const float* from = best_weights_.data();
  for (std::size_t l = 0; l < n.W.size(); ++l) {
    matrix* w = n.W[l];
    const std::size_t count = static_cast<std::size_t>(w->Rows) * static_cast<std::size_t>(w->Cols);
    std::copy(from, from + count, w->Matrix[0]);
    from += count;
  }
}

}  // namespace synova
