// The run to the traced steps. A pass is counted as the pass loop counts it: a pass in which
// no pair was updated ends training, so no pass after it is reached.
#include "trace/trace_run.hpp"

#include <algorithm>
#include <cstddef>

#include "engine/trainer.hpp"
#include "engine/trainer_scalar.hpp"

namespace synova {

namespace {

// Where a run stands: the step presented next, and whether its pass has updated the weights.
struct run_position {
  long pass = 1;
  int pair = 1;
  bool updated_in_pass = false;

  bool at(long p, int k) const { return pass == p && pair == k; }

  // On to the next step; false when the step just presented ended a pass without any update,
  // which ends training.
  bool advance(network& n, int count) {
    if (++pair <= count) return true;
    if (!updated_in_pass) return false;
    ++pass;
    pair = 1;
    updated_in_pass = false;
    n.MAXERR = 0.0f;
    return true;
  }
};

const float* pair_at(const network& n, const float* pairs, int pair) {
  const std::size_t size = static_cast<std::size_t>(n.nodes_in_layer.front() - 1 + n.nodes_in_layer.back());
  return pairs + static_cast<std::size_t>(pair - 1) * size;
}

// Presents pairs through a trainer from `position` up to step (pass, pair), that step itself
// too when `through`; the trainer gives the weights back when it ends. Gives the pass that
// needed no update when training ends first.
std::optional<long> at_speed(network& n, const float* pairs, int count, run_position& position, long pass, int pair,
                             bool through) {
  trainer fast(n, options_for(1));
  for (;;) {
    const bool last = position.at(pass, pair);
    if (last && !through) return std::nullopt;
    if (fast.train_pair(pair_at(n, pairs, position.pair)) == 0) position.updated_in_pass = true;
    if (last) return std::nullopt;
    if (position.pair == count) fast.finish_updates();
    if (!position.advance(n, count)) return position.pass;
  }
}

// From the first step selected, where `position` stands, to the last: each step shown traced
// and handed over, the others through the plain engine.
std::optional<long> traced(network& n, const float* pairs, int count, const step_selection& selection,
                           run_position& position, const step_sink& sink) {
  const auto shown = [&](const run_position& p) {
    return p.pass >= selection.first_pass && p.pass <= selection.last_pass && p.pair >= selection.first_pair &&
           p.pair <= selection.last_pair;
  };
  for (;;) {
    const float* pair = pair_at(n, pairs, position.pair);
    if (shown(position)) {
      const step_trace step = trace_pair(n, pair, position.pass, position.pair);
      if (step.updated) position.updated_in_pass = true;
      sink(step);
    } else if (train_pair_plain(n, pair) == 0) {
      position.updated_in_pass = true;
    }
    if (position.at(selection.last_pass, selection.last_pair)) return std::nullopt;
    if (!position.advance(n, count)) return position.pass;
  }
}

}  // namespace

std::optional<long> trace_training(network& n, const float* pairs, int count, const step_selection& selection,
                                   const step_sink& sink) {
  n.MAXERR = 0.0f;
  run_position position;
  if (const auto converged = at_speed(n, pairs, count, position, selection.first_pass, selection.first_pair, false))
    return converged;
  return traced(n, pairs, count, selection, position, sink);
}

trace_result trace_training(network& n, const float* pairs, int count, const step_selection& selection) {
  trace_result result;
  result.converged =
      trace_training(n, pairs, count, selection, [&](const step_trace& step) { result.steps.push_back(step); });
  return result;
}

std::optional<long> train_through(network& n, const float* pairs, int count, const step_selection& selection,
                                  first_step_state& first) {
  n.MAXERR = 0.0f;
  run_position position;
  if (const auto converged = at_speed(n, pairs, count, position, selection.first_pass, selection.first_pair, false))
    return converged;
  first.weights.clear();
  for (const matrix* w : n.W)
    first.weights.emplace_back(w->Matrix[0],
                               w->Matrix[0] + static_cast<std::size_t>(w->Rows) * static_cast<std::size_t>(w->Cols));
  first.updated_in_pass = position.updated_in_pass;
  first.max_error = n.MAXERR;
  return at_speed(n, pairs, count, position, selection.last_pass, selection.last_pair, true);
}

std::optional<long> trace_from(network& n, const float* pairs, int count, const step_selection& selection,
                               const first_step_state& first, const step_sink& sink) {
  for (std::size_t i = 0; i < first.weights.size(); ++i)
    std::copy(first.weights[i].begin(), first.weights[i].end(), n.W[i]->Matrix[0]);
  n.MAXERR = first.max_error;
  run_position position{selection.first_pass, selection.first_pair, first.updated_in_pass};
  return traced(n, pairs, count, selection, position, sink);
}

}  // namespace synova
