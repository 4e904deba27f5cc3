// Training pairs at speed. A trainer presents pairs to a network exactly as the plain engine
// does (feed, forward pass, errors, deltas, update) and gives the same bits; the vector path
// keeps a private packed copy of the weights and writes it back into the network's record
// on sync() and when the trainer ends, so nothing outside a training stretch sees a stale record.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/kernels.hpp"
#include "engine/network.hpp"

namespace synova {

// plain: the engine's operations as they stand; scalar: the same loops fused, without the
// function tables, straight on the network's record (fastest for small networks); avx2 and
// avx512: vector kernels over a packed copy of the weights.
enum class kernel_path { plain, scalar, avx2, avx512 };

inline constexpr kernel_path all_paths[] = {kernel_path::plain, kernel_path::scalar, kernel_path::avx2,
                                            kernel_path::avx512};

const char* path_name(kernel_path path);
bool path_available(kernel_path path);  // this processor can run it
kernel_path selected_path();             // the widest vector path available, unless one was forced
kernel_path path_for(const network& n);  // the fastest for this network's size, unless one was forced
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

  // The forward pass alone for nodes_in_layer[0]-1 inputs; returns the outputs, valid until
  // the next call.
  const float* forward_only(const float* inputs);

  // Makes any update still held back, so that every pair presented has raised its floating-point
  // flags; call before reading them. (The vector paths may hold back the first layer's update
  // to make it in the next pair's forward pass, in one pass over the weights.)
  void finish_updates();

  // Writes the weights and the last pair's vectors back into the network.
  void sync();

  kernel_path path() const { return path_; }

 private:
  // The kernels of a vector path, the height of its row blocks, and up to how many blocks its
  // forward pass runs faster with a float copy of the weights (0: never).
  struct vector_kernels {
    std::size_t height;
    std::size_t blocks_with_floats;
    void (*forward)(const double*, const float*, std::size_t, std::size_t, const double*, const float*, bool,
                    float*);
    void (*hidden_sums)(const double*, std::size_t, std::size_t, const float*, float*);
    void (*update)(double*, float*, std::size_t, std::size_t, const float*, double, const double*);
    // The update held back and the next forward sums in one pass (null: never held back).
    void (*updated_forward)(double*, std::size_t, std::size_t, const double*, const kernels::held_update&, float*);
    std::uint32_t (*logistic)(const float*, float*, double*, std::size_t);
  };

  // A hidden layer's bias node outputs 1.0 whatever its net input, so the row of weights into
  // it is kept out of the blocks: its sum is formed only when it can be seen (in the record,
  // or when it might overflow), and its update changes no more than the sign of a zero.
  struct layer {
    int width = 0;
    std::size_t first = 0;        // 1 for a hidden layer (row 0 apart), else 0 (layers 1..N-1)
    std::size_t blocks = 0;       // blocks of rows from row `first` on (layers 1..N-1)
    std::vector<float> x;         // outputs
    std::vector<double> xd;       // outputs widened to double
    std::uint32_t largest = 0;    // the largest |output| of the last pair, as its bits
    std::vector<float> net;       // net inputs, padded to whole blocks
    std::vector<float> slope;     // derivatives of the last missed pair (hidden layers)
    std::vector<float> delta;     // error signals, padded with zeros
    std::vector<double> packed;   // weights into the next layer from its row `first` on, by blocks
    std::vector<float> packed_floats;  // the same as floats, for a next layer of few blocks (or empty)
    std::vector<double> bias_row; // weights into the next layer's bias node, when it has one
    double bias_row_size = 0.0;   // the sum of their magnitudes
    std::size_t bias_row_zeros = 0;  // how many of them are zeros
    bool bias_net_due = false;    // net[0] of this layer is not yet formed for the last pair
    double weight_bound = 0.0;    // no |w| in packed is larger (infinite or no number: unknown)
    bool bound_is_exact = true;   // weight_bound is the largest |w| itself, not grown by updates
  };

  int train_pair_plain(const float* pair);
  int train_pair_scalar(const float* pair);
  int train_pair_vector(const float* pair);
  void forward_vector(const float* inputs);
  void form_bias_net(std::size_t l);
  void update_bias_row(std::size_t l, double beta);
  void pack();
  std::size_t packed_index(int row, std::size_t col, std::size_t cols) const;

  network& n_;
  kernel_path path_;
  vector_kernels k_{};
  std::vector<layer> layers_;
  std::vector<float> error_;
  bool update_held_ = false;          // the first layer's weights wait for the last pair's update
  double held_beta_ = 0.0;            // its learning rate
  std::vector<double> held_inputs_;   // its inputs (the signals are still in layers_[1].delta)
  bool presented_ = false;  // a pair has run since the last sync
  bool missed_ = false;     // the last pair updated the weights
  bool any_miss_ = false;   // some pair has updated the weights since the last sync
};

}  // namespace synova
