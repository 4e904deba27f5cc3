// The run to the traced steps. A pass is counted as the pass loop counts it: a pass in which
// no pair was updated ends training, so no pass after it is reached.
#include "trace/trace_run.hpp"

#include <cstddef>

#include "engine/trainer.hpp"
#include "engine/trainer_scalar.hpp"

namespace synova {

trace_result trace_training(network& n, const float* pairs, int count, const step_selection& selection) {
  const std::size_t pair_size = static_cast<std::size_t>(n.nodes_in_layer.front() - 1 + n.nodes_in_layer.back());
  const auto at = [&](int pair) { return pairs + static_cast<std::size_t>(pair - 1) * pair_size; };
  const auto shown = [&](long pass, int pair) {
    return pass >= selection.first_pass && pass <= selection.last_pass && pair >= selection.first_pair &&
           pair <= selection.last_pair;
  };
  trace_result result;
  n.MAXERR = 0.0f;
  long pass = 1;
  bool updated_in_pass = false;
  int pair = 1;
  // At speed up to the first step shown; the trainer gives the weights back when it ends.
  {
    trainer fast(n, options_for(1));
    for (; !(pass == selection.first_pass && pair == selection.first_pair);) {
      if (fast.train_pair(at(pair)) == 0) updated_in_pass = true;
      if (++pair <= count) continue;
      fast.finish_updates();
      if (!updated_in_pass) {
        result.converged = pass;
        return result;
      }
      ++pass;
      pair = 1;
      updated_in_pass = false;
      n.MAXERR = 0.0f;
    }
  }
  for (;;) {
    if (shown(pass, pair)) {
      result.steps.push_back(trace_pair(n, at(pair), pass, pair));
      if (result.steps.back().updated) updated_in_pass = true;
    } else if (train_pair_plain(n, at(pair)) == 0) {
      updated_in_pass = true;
    }
    if (pass == selection.last_pass && pair == selection.last_pair) return result;
    if (++pair <= count) continue;
    if (!updated_in_pass) {
      result.converged = pass;
      return result;
    }
    ++pass;
    pair = 1;
    updated_in_pass = false;
    n.MAXERR = 0.0f;
  }
}

}  // namespace synova
