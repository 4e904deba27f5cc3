// A training run from its start up to the steps asked for, each of those traced: the passes
// and pairs as `synova train` presents them, so that the weights after any step are the ones
// training reaches there.
#pragma once

#include <functional>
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

// Takes each step shown as soon as it is traced, so that no more than one is ever held; it
// may throw to end the run.
using step_sink = std::function<void(const step_trace&)>;

// Trains n (beta and epsilon set) on `count` pairs one after another in `pairs`, pass after
// pass, until the last step selected or a pass without any update, and hands each step
// selected to `sink` in the order presented. The steps before the first one shown go through
// a trainer at speed; every step from there on through the plain engine. Gives the pass that
// needed no update when training ended there, after the steps shown before it. Engine faults
// are raised; n holds the weights reached.
std::optional<long> trace_training(network& n, const float* pairs, int count, const step_selection& selection,
                                   const step_sink& sink);

struct trace_result {
  std::vector<step_trace> steps;  // in the order they were presented
  std::optional<long> converged;  // the pass that needed no update, when training ended there
};

// The same, every step shown kept.
trace_result trace_training(network& n, const float* pairs, int count, const step_selection& selection);

// Where training stood at the first step selected: the weights, whether that step's pass had
// updated them before it, and its largest error so far.
struct first_step_state {
  std::vector<std::vector<float>> weights;  // W[0], W[1], ... each row-major
  bool updated_in_pass = false;
  float max_error = 0.0f;
};

// Trains n as trace_training does, through the last step selected but at speed all the way and
// tracing nothing: whether that step is reached (nothing) or the pass that needed no update
// where training ends before it. When it is reached, `first` holds where training stood at the
// first step selected. Engine faults are raised; n holds the weights reached.
std::optional<long> train_through(network& n, const float* pairs, int count, const step_selection& selection,
                                  first_step_state& first);

// trace_training from the first step selected on, where train_through found training there;
// the steps are those trace_training gives from the start.
std::optional<long> trace_from(network& n, const float* pairs, int count, const step_selection& selection,
                               const first_step_state& first, const step_sink& sink);

}  // namespace synova
