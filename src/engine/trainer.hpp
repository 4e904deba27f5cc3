// Training pairs at speed. A trainer presents pairs to a network exactly as the plain engine
// does (feed, forward pass, errors, deltas, update) and gives the same bits; the vector path
// keeps a private packed copy of the weights and writes it back into the network's record
// on sync() and when the trainer ends, so nothing outside a training stretch sees a stale record.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "engine/cores.hpp"
#include "engine/network.hpp"
#include "engine/trainer_paths.hpp"

namespace synova {

class vector_trainer;

// What a trainer takes by default: the fastest count here.
inline constexpr int auto_threads = 0;

// From how many weights on a layer's work is shared by the threads: below it, the wait for
// the others costs more than the share saves.
inline constexpr std::size_t default_shared_from = 16384;

struct trainer_options {
  std::optional<kernel_path> path;  // none: the fastest on this processor for this network
  int threads = auto_threads;       // threads sharing each pair's work, 1 to most_threads; auto_threads:
                                    // the fastest count here (1 where more do not pay). The vector paths
                                    // share; the plain and scalar paths run on one.
  std::size_t shared_from = default_shared_from;  // a layer's work is shared from this many weights on
  std::vector<int> cores;           // thread i > 0 runs on core cores[i] where given (for benchmarks)
};

// The options for a count of threads (auto_threads: the fastest) and a path (none: the fastest).
inline trainer_options options_for(int threads, std::optional<kernel_path> path = std::nullopt) {
  trainer_options o;
  o.threads = threads;
  o.path = path;
  return o;
}

class trainer {
 public:
  explicit trainer(network& n);  // the fastest path and thread count here
  trainer(network& n, kernel_path path);  // that path, on one thread
  trainer(network& n, const trainer_options& options);
  ~trainer();
  trainer(const trainer&) = delete;
  trainer& operator=(const trainer&) = delete;

  // One pair: nodes_in_layer[0]-1 inputs then nodes_in_layer[N-1] targets. Returns 1 when
  // every output was within epsilon (weights unchanged), 0 when the weights were updated.
  // beta and epsilon are read from the network at every pair; MAXERR is raised there.
  int train_pair(const float* pair);

  // The forward pass alone for nodes_in_layer[0]-1 inputs; returns the outputs, valid until
  // the next call.
  const float* forward_only(const float* inputs);

  // The last pair's output errors (target - output, as floats), as train_pair formed them before
  // any update; nodes_in_layer[N-1] of them, valid until the next call.
  const float* output_errors() const;

  // Writes the weights as they stand (every update made) into `into`: W[0], W[1], ... one after
  // another, each row-major. The network's record itself is left as it is.
  void copy_weights(float* into);

  // Makes any update still held back, so that every pair presented has raised its floating-point
  // flags; call before reading them. (The vector paths may hold back the first layer's update
  // to make it in the next pair's forward pass, in one pass over the weights.)
  void finish_updates();

  // Writes the weights and the last pair's vectors back into the network, and rests.
  void sync();

  // Between pairs a trainer's threads wait spinning for the next one, for up to some 50 ms;
  // rest() sends them to sleep at once, to give their cores back when a stretch of training ends.
  void rest();

  kernel_path path() const { return path_; }
  int threads() const { return threads_; }

 private:
  network& n_;
  kernel_path path_;
  int threads_ = 1;
  std::unique_ptr<vector_trainer> vector_;  // for the vector paths
};

}  // namespace synova
