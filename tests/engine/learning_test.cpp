/*
 * Checks one training step on tiny networks whose results can be worked out by hand. A step runs
 * in a fixed order on one shared network: forward_propagate fills NET and X, calculate_error fills
 * ERROR and raises MAXERR, compute_deltas fills DELTA, and backpropagate changes W. Each stage
 * reads what the one before left behind, so the tests call them in that order and stop at the
 * stage they examine. Most comparisons are exact, because the rounding to float is part of what is
 * tested.
 */
#include "engine/learning.hpp"

#include <gtest/gtest.h>

#include "engine/forward.hpp"
#include "engine/transfer.hpp"
#include "support/network_builder.hpp"

namespace synova {
namespace {

// With zero weights the input does not matter: the net input is 0 and the sigmoid of 0 is exactly
// 0.5.
TEST(Forward, TwoOneNetworkWithZeroWeightsGivesAHalf) {
  test::scoped_network n({2, 1});
  n.set_input({5.0f});
  forward_propagate(n.get());
  EXPECT_EQ(n->NET[1]->Matrix[0][0], 0.0f);
  EXPECT_EQ(n->X[1]->Matrix[0][0], 0.5f);
}

TEST(Forward, HiddenBiasOutputIsOneWhateverItsNetInput) {
  // Row 0 of W[0] feeds the hidden bias node a net input of 1000; its output stays 1.0.
  test::scoped_network n({2, 3, 1}, {{500.0f, 500.0f, 0.5f, 0.25f, -1.0f, 2.0f}, {0.0f, 0.0f, 0.0f}});
  n.set_input({1.0f});
  forward_propagate(n.get());
  EXPECT_EQ(n->NET[1]->Matrix[0][0], 1000.0f);
  EXPECT_EQ(n->X[1]->Matrix[0][0], 1.0f);
  // Rows 1 and 2 are ordinary nodes: 0.5 x 1 + 0.25 x 1 = 0.75 and -1 x 1 + 2 x 1 = 1.
  EXPECT_EQ(n->X[1]->Matrix[1][0], sigmoid01(0.75f));
  EXPECT_EQ(n->X[1]->Matrix[2][0], sigmoid01(1.0f));
}

// The worked example: N = 2, widths (2, 1), W[0] = (0, 0), X[0] = (1, 0), target 1, beta 1.
// Output 0.5, error 0.5, delta 0.25 x 0.5 = 0.125, W[0] becomes (0.125 x 1, 0.125 x 0).
struct worked_example : testing::Test {
  test::scoped_network n{{2, 1}};
  // Sets the state and runs the forward pass, so a test can go straight on to calculate_error.
  // MAXERR starts at 0 because calculate_error only ever raises it. set_input takes the inputs
  // without the bias, which stays 1.
  void present(float epsilon) {
    n->beta = 1.0f;
    n->epsilon = epsilon;
    n->MAXERR = 0.0f;
    n.set_input({0.0f});
    n.set_targets({1.0f});
    forward_propagate(n.get());
  }
};

TEST_F(worked_example, MissUpdatesTheWeights) {
  present(0.1f);
  EXPECT_EQ(n->X[1]->Matrix[0][0], 0.5f);
  // The result is 0 if any output misses the tolerance and 1 if all are within it.
  EXPECT_EQ(calculate_error(n.get()), 0);
  EXPECT_EQ(n->ERROR->Matrix[0][0], 0.5f);
  EXPECT_EQ(n->MAXERR, 0.5f);
  compute_deltas(n.get());
  EXPECT_EQ(n->DELTA[1]->Matrix[0][0], 0.125f);
  backpropagate(n.get());
  EXPECT_EQ(n.weight(0, 0, 0), 0.125f);
  EXPECT_EQ(n.weight(0, 0, 1), 0.0f);
}

// Both 0.5 values are exact floats, so this really tests equality and shows that the limit is
// inclusive.
TEST_F(worked_example, ErrorEqualToTheToleranceIsWithinIt) {
  present(0.5f);
  EXPECT_EQ(calculate_error(n.get()), 1);
  EXPECT_EQ(n->ERROR->Matrix[0][0], 0.5f);
  EXPECT_EQ(n->MAXERR, 0.5f);
}

TEST_F(worked_example, ZeroToleranceRejectsAnyNonzeroError) {
  present(0.0f);
  EXPECT_EQ(calculate_error(n.get()), 0);
}

// Expected errors are target minus output, formed in double and rounded once to float, so they can
// be compared exactly. In the second case the error of about 0.1 is within 0.2 and below the
// earlier 0.3, so MAXERR stays.
TEST(Learning, ErrorsSignsToleranceAndMaxerr) {
  static const struct {
    std::vector<float> targets;  // outputs are all 0.5 (zero weights)
    float epsilon;
    float maxerr_before;
    int within;
    std::vector<float> errors;
    float maxerr_after;
    const char* why;
  } cases[] = {
      {{0.0f}, 0.1f, 0.0f, 0, {-0.5f}, 0.5f, "negative error, absolute value in MAXERR"},
      {{0.6f}, 0.2f, 0.3f, 1, {static_cast<float>(static_cast<double>(0.6f) - 0.5)}, 0.3f, "MAXERR is never lowered"},
      {{0.5f, 1.0f, 0.55f}, 0.1f, 0.0f, 0, {0.0f, 0.5f, static_cast<float>(static_cast<double>(0.55f) - 0.5)}, 0.5f,
       "one miss among three; every error still formed"},
      {{0.45f, 0.55f}, 0.1f, 0.0f, 1,
       {static_cast<float>(static_cast<double>(0.45f) - 0.5), static_cast<float>(static_cast<double>(0.55f) - 0.5)},
       static_cast<float>(static_cast<double>(0.55f) - 0.5), "all within"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const int outputs = static_cast<int>(c.targets.size());
    test::scoped_network n({2, outputs});
    n->epsilon = c.epsilon;
    n->MAXERR = c.maxerr_before;
    n.set_input({0.0f});
    n.set_targets(c.targets);
    forward_propagate(n.get());
    EXPECT_EQ(calculate_error(n.get()), c.within);
    for (int i = 0; i < outputs; ++i) EXPECT_EQ(n->ERROR->Matrix[i][0], c.errors[static_cast<std::size_t>(i)]);
    EXPECT_EQ(n->MAXERR, c.maxerr_after);
  }
}

// A 2-3-2 network whose hidden bias node gets a nonzero net input from row 0 of W[0].
struct hidden_layer : testing::Test {
  test::scoped_network n{{2, 3, 2}, {{3.0f, -2.0f, 0.5f, 0.25f, 0.5f, -0.75f}, {0.1f, 0.2f, -0.3f, 0.4f, -0.5f, 0.6f}}};
  void train_once(float beta) {
    n->beta = beta;
    n.set_input({0.8f});
    n.set_targets({1.0f, 0.0f});
    forward_propagate(n.get());
    // Makes sure that the pattern is a miss, so that the weight update which follows has an error
    // to work on.
    ASSERT_EQ(calculate_error(n.get()), 0);
    compute_deltas(n.get());
    backpropagate(n.get());
  }
};

// The bias output is constant, so its derivative and delta are 0 and row 0 of W[0] gets no change.
TEST_F(hidden_layer, BiasNodeDeltaIsZeroAndItsIncomingWeightsStay) {
  train_once(0.5f);
  EXPECT_EQ(n->DELTA[1]->Matrix[0][0], 0.0f);
  EXPECT_EQ(n.weight(0, 0, 0), 3.0f);
  EXPECT_EQ(n.weight(0, 0, 1), -2.0f);
  EXPECT_NE(n.weight(0, 1, 0), 0.5f) << "other rows do move";
}

TEST_F(hidden_layer, NetHoldsDerivativesOfHiddenLayersAfterTheDeltas) {
  n->beta = 0.5f;
  n.set_input({0.8f});
  n.set_targets({1.0f, 0.0f});
  forward_propagate(n.get());
  // The net inputs must be copied first: compute_deltas overwrites NET of the hidden layer with
  // derivatives.
  const float net1 = n->NET[1]->Matrix[1][0];
  const float net2 = n->NET[2]->Matrix[1][0];
  calculate_error(n.get());
  compute_deltas(n.get());
  EXPECT_EQ(n->NET[1]->Matrix[0][0], 0.0f) << "bias node: derivative 0";
  EXPECT_EQ(n->NET[1]->Matrix[1][0], sigmoid01D(net1));
  EXPECT_EQ(n->NET[2]->Matrix[1][0], net2) << "the output layer keeps its net inputs";
}

TEST_F(hidden_layer, ZeroLearningRateLeavesEveryWeight) {
  // The 3 x 2 weights lie in one block, so six floats from the first row cover them all.
  std::vector<float> before(n->W[0]->Matrix[0], n->W[0]->Matrix[0] + 6);
  train_once(0.0f);
  for (int e = 0; e < 6; ++e) EXPECT_EQ(n->W[0]->Matrix[0][e], before[static_cast<std::size_t>(e)]);
}

// The sigmoid of 20 is about 2e-9 below 1, less than half the float spacing there. Output x (1 -
// output) is then 0, and so are the delta and the update, although the error is -1.
TEST(Learning, SaturatedOutputHasZeroDeltaAndFrozenWeights) {
  // Net input 20 > 25 ln 2: the output rounds to 1.0f - its error is still reported.
  test::scoped_network n({2, 1}, {{20.0f, 0.0f}});
  n->beta = 1.0f;
  n.set_input({1.0f});
  n.set_targets({0.0f});
  forward_propagate(n.get());
  EXPECT_EQ(calculate_error(n.get()), 0);
  EXPECT_EQ(n->ERROR->Matrix[0][0], -1.0f);
  compute_deltas(n.get());
  EXPECT_EQ(n->DELTA[1]->Matrix[0][0], 0.0f);
  backpropagate(n.get());
  EXPECT_EQ(n.weight(0, 0, 0), 20.0f);
}

}  // namespace
}  // namespace synova
