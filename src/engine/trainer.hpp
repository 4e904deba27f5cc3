// Training pairs at speed. A trainer presents pairs to a network exactly as the plain engine
// does (feed, forward pass, errors, deltas, update) and gives the same bits; the vector path
// keeps a private packed copy of the weights and writes it back into the network's record
// on sync() and when the trainer ends, so nothing outside a training stretch sees a stale record.
#pragma once

#include <optional>
#include <vector>

#include "engine/network.hpp"

namespace synova {

enum class kernel_path { plain, avx2 };

const char* path_name(kernel_path path);
bool path_available(kernel_path path);  // this processor can run it
kernel_path selected_path();             // the fastest available, unless one was forced
void force_path(std::optional<kernel_path> path);  // for tests and benchmarks

class trainer {
 public:
  explicit trainer(network& n);
  trainer(network& n, kernel_path path);
  ~trainer();
  trainer(const trainer&) = delete;
  trainer& operator=(const trainer&) = delete;

  // One pair: nodes_in_layer[0]-1 inputs then nodes_in_layer[N-1] targets. Returns 1 when
  // every output was within epsilon (weights unchanged), 0 when the weights were updated.
  // beta and epsilon are read from the network at every pair; MAXERR is raised there.
  int train_pair(const float* pair);

  // Writes the weights and the last pair's vectors back into the network.
  void sync();

  kernel_path path() const { return path_; }

 private:
  struct layer {
    int width = 0;
    std::size_t blocks = 0;       // blocks of four rows (layers 1..N-1)
    std::vector<float> x;         // outputs
    std::vector<double> xd;       // outputs widened to double
    std::vector<float> net;       // net inputs, padded to whole blocks
    std::vector<float> slope;     // derivatives of the last missed pair (hidden layers)
    std::vector<float> delta;     // error signals, padded with zeros
    std::vector<double> packed;   // weights into the next layer, packed by blocks of four rows
  };

  int train_pair_plain(const float* pair);
  int train_pair_vector(const float* pair);
  void pack();

  network& n_;
  kernel_path path_;
  std::vector<layer> layers_;
  std::vector<float> error_;
  bool presented_ = false;  // a pair has run since the last sync
  bool missed_ = false;     // the last pair updated the weights
  bool any_miss_ = false;   // some pair has updated the weights since the last sync
};

}  // namespace synova
