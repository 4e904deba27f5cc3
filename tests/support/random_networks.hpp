// Random networks and pairs for the trainer's tests, twin networks for a path against the
// plain engine, and the fault flags a stretch of pairs raises.
#pragma once

#include <initializer_list>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/trainer.hpp"
#include "support/bit_compare.hpp"
#include "support/network_builder.hpp"

namespace synova::test {

// The paths this processor can run.
std::vector<kernel_path> runnable_paths();

struct shape_case {
  std::vector<int> widths;
  std::vector<std::vector<float>> weights;
  std::vector<std::vector<float>> pairs;
  float beta;
  float epsilon;
};

// layers layers of 1 to max_width nodes and pair_count pairs. One network in four has large
// weights and inputs, so that units saturate; some weights are -0.0; one in three has inputs
// of either sign.
shape_case make_case(std::mt19937& rng, int layers, int max_width, int pair_count);

// The same network twice with the same learning parameters: one for the plain engine, one for
// the path under test.
struct twin_networks {
  twin_networks(const std::vector<int>& widths, const std::vector<std::vector<float>>& weights, float beta,
                float epsilon);
  scoped_network plain;
  scoped_network fast;
};

// A trainer's options for a path on some threads, every layer's work shared by them.
trainer_options shared_options(kernel_path path, int threads);

// The floating-point flags a stretch of pairs leaves raised: what the program checks to stop
// with its floating point error.
int fault_flags();

// The fault flags that presenting the pairs to a network through a trainer raises, read as the
// training loop reads them: after finish_updates, the trainer still running. Every flag is
// clear again afterwards.
int flags_of_stretch(network& n, const trainer_options& options, std::initializer_list<const float*> pairs);
int flags_of_stretch(network& n, kernel_path path, std::initializer_list<const float*> pairs);

// Trains twins of the case pair by pair, one on the plain engine and one through `fast`, and
// holds the fast one's record, once its trainer has ended, to the plain one's: the outputs,
// net inputs and (once an update has formed them) error signals of every layer. Use under
// ASSERT_NO_FATAL_FAILURE; gives the twins for further checks.
inline void expect_record_of_plain(const shape_case& c, const trainer_options& fast_options, twin_networks& nets) {
  auto& [plain, fast] = nets;
  bool updated = false;  // without an update, no error signal has been formed yet
  {
    trainer p(plain.get(), kernel_path::plain);
    trainer f(fast.get(), fast_options);
    for (const auto& pair : c.pairs) {
      if (p.train_pair(pair.data()) == 0) updated = true;
      f.train_pair(pair.data());
    }
  }
  for (std::size_t l = 0; l < c.widths.size(); ++l) {
    const auto width = static_cast<std::size_t>(c.widths[l]);
    ASSERT_EQ(first_mismatch("X", fast->X[l]->Matrix[0], plain->X[l]->Matrix[0], width), "") << "layer " << l;
    if (l == 0) continue;
    ASSERT_EQ(first_mismatch("NET", fast->NET[l]->Matrix[0], plain->NET[l]->Matrix[0], width), "") << "layer " << l;
    if (updated) {
      ASSERT_EQ(first_mismatch("DELTA", fast->DELTA[l]->Matrix[0], plain->DELTA[l]->Matrix[0], width), "")
          << "layer " << l;
    }
  }
}

}  // namespace synova::test
