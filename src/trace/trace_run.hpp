// A training run from its start up to the steps asked for, each of those traced: the passes
// and pairs as `synova train` presents them, so that the weights after any step are the ones
// training reaches there.
#pragma once

#include <optional>
#include <vector>

#include "engine/network.hpp"
#include "trace/step_trace.hpp"

namespace synova {

// The steps to show: every pair first_pair..last_pair of every pass first_pass..last_pass
// (all from 1, first <= last, last_pair within the set).
struct step_selection {
  long first_pass = 1;
  long last_pass = 1;
  int first_pair = 1;
  int last_pair = 1;
};

struct trace_result {
  std::vector<step_trace> steps;  // in the order they were presented
  std::optional<long> converged;  // the pass that needed no update, when training ended there
};

// Trains n (beta and epsilon set) on `count` pairs one after another in `pairs`, pass after
// pass, until the last step selected or a pass without any update. The steps before the first
// one shown go through a trainer at speed; every step from there on through the plain engine.
// Engine faults are raised; n holds the weights reached.
trace_result trace_training(network& n, const float* pairs, int count, const step_selection& selection);

}  // namespace synova
