// What the tests of synova_train_with and synova_measure share: a network the reference can start
// from too, its training and validation pairs, a recorder of what the callback sees, and options.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "library/library_support.hpp"
#include "reference/reference.hpp"
#include "support/temp_dir.hpp"

namespace synova::test {

// A 4-6-3 network (bias nodes included: 3 inputs) with weights that are whole 64ths, so that its
// file gives the reference the very same floats.
inline reference::ref_network reference_network() {
  reference::ref_network n = reference::make_network({4, 6, 3});
  const std::vector<float> w = spread(4 * 6 + 6 * 3, 31, -1.0f, 1.0f);
  std::size_t k = 0;
  for (auto& matrix : n.W)
    for (float& v : matrix) v = std::round(w[k++] * 64.0f) / 64.0f;
  n.beta = 0.75f;
  return n;
}

inline std::vector<float> pairs_of(int count, unsigned seed) {
  std::vector<float> pairs;
  const std::vector<float> x = spread(static_cast<std::size_t>(count) * 3, seed, -1.0f, 1.0f);
  const std::vector<float> t = spread(static_cast<std::size_t>(count) * 3, seed + 1, 0.1f, 0.9f);
  for (std::size_t p = 0; p < static_cast<std::size_t>(count); ++p) {
    pairs.insert(pairs.end(), x.begin() + static_cast<std::ptrdiff_t>(3 * p), x.begin() + static_cast<std::ptrdiff_t>(3 * p + 3));
    pairs.insert(pairs.end(), t.begin() + static_cast<std::ptrdiff_t>(3 * p), t.begin() + static_cast<std::ptrdiff_t>(3 * p + 3));
  }
  return pairs;
}

inline const std::vector<float> training_pairs = pairs_of(12, 5);
inline const std::vector<float> validation_pairs = pairs_of(7, 9);
inline constexpr int training_count = 12;
inline constexpr int validation_count = 7;

class TrainWith : public ::testing::Test {
 protected:
  TrainWith() { dir_.write("start.wts", reference::weights_file(reference_network())); }
  net_handle start() const { return hold(synova_load(dir_.file("start.wts").c_str(), nullptr, 0)); }
  std::string saved(synova_network* net, const char* name) const {
    EXPECT_EQ(synova_save(net, dir_.file(name).c_str()), SYNOVA_OK);
    return dir_.read(name);
  }
  temp_dir dir_;
};

inline bool same_bits(const synova_measures& a, const synova_measures& b) {
  return a.pairs == b.pairs && std::bit_cast<std::uint32_t>(a.max_error) == std::bit_cast<std::uint32_t>(b.max_error) &&
         std::bit_cast<std::uint64_t>(a.mse) == std::bit_cast<std::uint64_t>(b.mse) && a.within == b.within;
}

inline std::string shown(const synova_measures& m) {
  char text[128];
  std::snprintf(text, sizeof text, "{pairs %ld, max_error %a, mse %a, within %ld}", m.pairs,
                static_cast<double>(m.max_error), m.mse, m.within);
  return text;
}

// What the callback saw, and when it stops the run or interrupts it.
struct recorder {
  std::vector<synova_measures> training;
  std::vector<synova_measures> validation;
  long passes_without_validation = 0;
  long stop_at = 0;       // returns nonzero after this pass
  long interrupt_at = 0;  // calls synova_interrupt after this pass
  synova_network* net = nullptr;
};

inline int record(void* context, long pass, const synova_measures* training, const synova_measures* validation) {
  auto& r = *static_cast<recorder*>(context);
  EXPECT_EQ(pass, static_cast<long>(r.training.size()) + 1);
  r.training.push_back(*training);
  if (validation != nullptr)
    r.validation.push_back(*validation);
  else
    ++r.passes_without_validation;
  if (pass == r.interrupt_at) synova_interrupt(r.net);
  return pass == r.stop_at ? 1 : 0;
}

inline synova_train_options options_with(recorder* r, float tolerance = 0.05f) {
  synova_train_options o;
  synova_train_options_init(&o);
  o.rate = 0.75f;
  o.tolerance = tolerance;
  if (r != nullptr) {
    o.after_pass = record;
    o.context = r;
  }
  return o;
}

}  // namespace synova::test
