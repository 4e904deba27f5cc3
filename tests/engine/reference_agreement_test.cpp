// The engine against the plain reference, bit for bit, over many training steps on random
// networks: every weight, output, delta and MAXERR after every pair.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <random>

#include <gtest/gtest.h>

#include "engine/forward.hpp"
#include "engine/learning.hpp"
#include "reference/reference.hpp"
#include "support/bit_compare.hpp"
#include "support/network_builder.hpp"

namespace synova {
namespace {

using test::first_mismatch;
using test::hex;

// One network's starting state, handed alike to engine and reference. weights[i] joins layer i to
// layer i + 1 as one flat run of floats.
struct random_case {
  std::vector<int> widths;
  std::vector<std::vector<float>> weights;
  float beta;
  float epsilon;
  float input_scale;
};

// Every draw comes from the caller's generator, so adding, dropping or reordering one changes all
// later cases. The input and output widths are pushed unconditionally, so layers must be at least
// 2; at 2 the hidden loop does not run.
random_case make_case(std::mt19937& rng, int layers, int max_width) {
  std::uniform_int_distribution<int> width(1, max_width);
  random_case c;
  c.widths.push_back(width(rng));  // input layer: bias plus width-1 inputs
  for (int h = 1; h + 1 < layers; ++h) c.widths.push_back(width(rng));
  c.widths.push_back(width(rng));
  // Mostly moderate weights; some networks get large ones so that units saturate.
  const float spread = std::uniform_int_distribution<int>(0, 4)(rng) == 0 ? 12.0f : 1.0f;
  std::uniform_real_distribution<float> weight(-spread, spread);
  for (std::size_t i = 0; i + 1 < c.widths.size(); ++i) {
    // One weight per pair of nodes: widths 3 and 4 give 12 floats.
    std::vector<float> w(static_cast<std::size_t>(c.widths[i]) * static_cast<std::size_t>(c.widths[i + 1]));
    for (float& v : w) v = weight(rng);
    c.weights.push_back(std::move(w));
  }
  c.beta = std::uniform_real_distribution<float>(0.05f, 2.0f)(rng);
  // About one case in three demands exact hits; the others tolerate a miss of up to 0.4.
  c.epsilon = std::uniform_int_distribution<int>(0, 2)(rng) == 0 ? 0.0f
                                                                 : std::uniform_real_distribution<float>(0.0f, 0.4f)(rng);
  c.input_scale = spread > 1.0f ? 4.0f : 1.0f;
  return c;
}

TEST(ReferenceAgreement, RandomNetworksTrainBitForBitLikeTheReference) {
  // The fixed seed makes a failing layer, trial and step come up again on the next run with the
  // same library.
  std::mt19937 rng(20261220);
  for (int layers = 2; layers <= 5; ++layers)
    for (int trial = 0; trial < 40; ++trial) {
      const random_case c = make_case(rng, layers, 40);
      test::scoped_network engine(c.widths, c.weights);
      engine->beta = c.beta;
      engine->epsilon = c.epsilon;
      reference::ref_network ref = reference::make_network(c.widths);
      ref.W = c.weights;
      ref.beta = c.beta;
      ref.epsilon = c.epsilon;

      // The bias node takes no value from the pair. A width of 1 therefore gives no inputs, and
      // the pair holds targets alone.
      const std::size_t inputs = static_cast<std::size_t>(c.widths.front()) - 1;
      const std::size_t outputs = static_cast<std::size_t>(c.widths.back());
      std::uniform_real_distribution<float> input(-c.input_scale, c.input_scale);
      std::bernoulli_distribution zero_input(0.2);
      std::uniform_int_distribution<int> target(0, 1);
      for (int step = 0; step < 60; ++step) {
        std::vector<float> pair;
        for (std::size_t r = 0; r < inputs; ++r) pair.push_back(zero_input(rng) ? 0.0f : input(rng));
        for (std::size_t r = 0; r < outputs; ++r) pair.push_back(static_cast<float>(target(rng)));

        // The pair is laid out inputs first, then targets: with 2 inputs and 3 outputs the split
        // falls at index 2 of 5. The reference reads the same array whole.
        engine.set_input({pair.begin(), pair.begin() + static_cast<std::ptrdiff_t>(inputs)});
        engine.set_targets({pair.begin() + static_cast<std::ptrdiff_t>(inputs), pair.end()});
        forward_propagate(engine.get());
        const int engine_within = calculate_error(engine.get());
        // Zero means some output missed by more than epsilon, so the pair is learned; otherwise
        // the weights stay as they are.
        if (engine_within == 0) {
          compute_deltas(engine.get());
          backpropagate(engine.get());
        }
        const int ref_within = reference::train_pair(ref, pair.data());

        SCOPED_TRACE(testing::Message() << "layers " << layers << " trial " << trial << " step " << step);
        // Asserted, since both sides carry their weights into the next step and one difference
        // would spread through all later ones.
        ASSERT_EQ(engine_within, ref_within);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(engine->MAXERR), std::bit_cast<std::uint32_t>(ref.MAXERR))
            << hex(engine->MAXERR) << " vs " << hex(ref.MAXERR);
        // Starts at 1 because layer 0 holds the inputs, not a computed result.
        for (std::size_t l = 1; l < c.widths.size(); ++l) {
          ASSERT_EQ(first_mismatch("X", engine->X[l]->Matrix[0], ref.X[l].data(), ref.X[l].size()), "") << "layer " << l;
          // After a pair within epsilon the engine has skipped compute_deltas, so its DELTA is not
          // this step's.
          if (engine_within == 0) {
            ASSERT_EQ(first_mismatch("DELTA", engine->DELTA[l]->Matrix[0], ref.DELTA[l].data(), ref.DELTA[l].size()), "") << "layer " << l;
            ASSERT_EQ(first_mismatch("NET", engine->NET[l]->Matrix[0], ref.NET[l].data(), ref.NET[l].size()), "") << "layer " << l;
          }
        }
        // Compared even when nothing was learned, which would expose an update made by one side
        // only.
        for (std::size_t i = 0; i + 1 < c.widths.size(); ++i)
          ASSERT_EQ(first_mismatch("W", engine->W[i]->Matrix[0], ref.W[i].data(), ref.W[i].size()), "") << "matrix " << i;
      }
    }
}

}  // namespace
}  // namespace synova
