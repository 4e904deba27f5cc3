// Training pairs at speed. A trainer presents pairs to a network exactly as the plain engine
// does (feed, forward pass, errors, deltas, update) and gives the same bits; the vector path
// keeps a private packed copy of the weights and writes it back into the network's record
// on sync() and when the trainer ends, so nothing outside a training stretch sees a stale record.
#pragma once

#include "engine/cores.hpp"
#include "engine/network.hpp"
#include "engine/trainer_choice.hpp"
#include "engine/trainer_paths.hpp"
#include "engine/trainer_plan.hpp"
#include "engine/trainer_planned.hpp"

namespace synova {

// Chooses its plan (trainer_choice.hpp), unless given one, and builds to it (trainer_planned.hpp).
class trainer {
 public:
  explicit trainer(network& n);  // the fastest path and thread count here
  trainer(network& n, kernel_path path);  // that path, on one thread
  trainer(network& n, const trainer_options& options);
  trainer(network& n, const trainer_plan& plan);  // that plan as it stands (plan_for gives one)
  trainer(const trainer&) = delete;
  trainer& operator=(const trainer&) = delete;

  // One pair: nodes_in_layer[0]-1 inputs then nodes_in_layer[N-1] targets. Returns 1 when
  // every output was within epsilon (weights unchanged), 0 when the weights were updated.
  // beta and epsilon are read from the network at every pair; MAXERR is raised there.
  int train_pair(const float* pair) { return built_.train_pair(pair); }

  // The forward pass alone for nodes_in_layer[0]-1 inputs; returns the outputs, valid until
  // the next call.
  const float* forward_only(const float* inputs) { return built_.forward_only(inputs); }

  // The last pair's output errors (target - output, as floats), as train_pair formed them before
  // any update; nodes_in_layer[N-1] of them, valid until the next call.
  const float* output_errors() const { return built_.output_errors(); }

  // Writes the weights as they stand (every update made) into `into`: W[0], W[1], ... one after
  // another, each row-major. The network's record itself is left as it is.
  void copy_weights(float* into) { built_.copy_weights(into); }

  // Makes any update still held back, so that every pair presented has raised its floating-point
  // flags; call before reading them. (The vector paths may hold back the first layer's update
  // to make it in the next pair's forward pass, in one pass over the weights.)
  void finish_updates() { built_.finish_updates(); }

  // Writes the weights and the last pair's vectors back into the network, and rests.
  void sync() { built_.sync(); }

  // Between pairs a trainer's threads wait spinning for the next one, for up to some 50 ms;
  // rest() sends them to sleep at once, to give their cores back when a stretch of training ends.
  void rest() { built_.rest(); }

  kernel_path path() const { return built_.path(); }
  int threads() const { return built_.threads(); }

 private:
  planned_trainer built_;  // syncs as it ends
};

}  // namespace synova
