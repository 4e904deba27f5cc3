// The vector paths' step: a pair through the kernels over the packed weights, the same
// arithmetic as the plain engine in the same order per value. The first layer's update may be
// held back and made in the next pair's forward pass, in one pass over its weights for both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/kernels.hpp"
#include "engine/network.hpp"
#include "engine/trainer_packing.hpp"
#include "engine/trainer_paths.hpp"

namespace synova {

class vector_trainer {
 public:
  // path is avx2 or avx512, and this processor has it.
  vector_trainer(network& n, kernel_path path);

  int train_pair(const float* pair);
  const float* forward_only(const float* inputs);
  void finish_updates();

  // Writes the weights and the last pair's vectors back into the network.
  void sync();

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
  static vector_kernels kernels_of(kernel_path path);

  void forward(const float* inputs);

  network& n_;
  vector_kernels k_;
  std::vector<packed_layer> layers_;
  std::vector<float> error_;
  bool update_held_ = false;          // the first layer's weights wait for the last pair's update
  double held_beta_ = 0.0;            // its learning rate
  std::vector<double> held_inputs_;   // its inputs (the signals are still in layers_[1].delta)
  bool presented_ = false;  // a pair has run since the last sync
  bool missed_ = false;     // the last pair updated the weights
  bool any_miss_ = false;   // some pair has updated the weights since the last sync
};

}  // namespace synova
