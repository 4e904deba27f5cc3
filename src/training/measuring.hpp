// Measuring a network on pairs without training it: each pair's forward pass through a trainer
// (every path gives the plain engine's outputs), its errors formed as training forms them. Used
// for held-out pairs while training, by `synova test` and by the library.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/network.hpp"
#include "engine/trainer.hpp"
#include "training/pass_measures.hpp"

namespace synova {

// One measured pair, as a caller sees it.
struct measured_pair {
  int index;             // from 0
  const float* pair;     // its inputs then its targets
  const float* outputs;  // the network's outputs
  const float* errors;   // target - output, as floats
  float largest;         // the largest |error|
};

class pair_measure {
 public:
  // tolerance < 0: within is not counted. The trainer's network must have n's shape.
  pair_measure(const network& n, float tolerance);

  // Measures `count` pairs (one after another, inputs then targets); each(const measured_pair&)
  // sees every one in order. The caller checks the floating-point flags afterwards.
  template <typename Each>
  pass_measures run(trainer& t, const float* pairs, int count, Each&& each);
  pass_measures run(trainer& t, const float* pairs, int count) {
    return run(t, pairs, count, [](const measured_pair&) {});
  }

 private:
  std::size_t inputs_;
  std::size_t outputs_;
  float tolerance_;
  std::vector<float> errors_;
};

template <typename Each>
pass_measures pair_measure::run(trainer& t, const float* pairs, int count, Each&& each) {
  error_sum sum(outputs_);
  const std::size_t width = inputs_ + outputs_;
  float* const errors = errors_.data();
  for (int p = 0; p < count; ++p) {
    const float* pair = pairs + static_cast<std::size_t>(p) * width;
    const float* targets = pair + inputs_;
    const float* outputs = t.forward_only(pair);
    float largest = 0.0f;
    for (std::size_t i = 0; i < outputs_; ++i) {
      errors[i] = static_cast<float>(static_cast<double>(targets[i]) - static_cast<double>(outputs[i]));
      const float z = std::fabs(errors[i]);
      if (z > largest) largest = z;
    }
    sum.add_with_largest(errors, tolerance_ >= 0.0f && all_within(errors, outputs_, tolerance_));
    each(measured_pair{p, pair, outputs, errors, largest});
  }
  return sum.measures();
}

}  // namespace synova
