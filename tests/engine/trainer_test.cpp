// Every path of the trainer against the plain reference, bit for bit, on random networks of
// many shapes, and against the plain engine's whole state after a sync.
#include "engine/trainer.hpp"

#include <bit>
#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "engine/forward.hpp"
#include "reference/reference.hpp"
#include "support/bit_compare.hpp"
#include "support/network_builder.hpp"
#include "support/random_networks.hpp"

namespace synova {
namespace {

using test::first_mismatch;
using test::flags_of_stretch;
using test::make_case;
using test::runnable_paths;
using test::shape_case;
using test::twin_networks;
using test::expect_record_of_plain;

TEST(Trainer, SyncLeavesTheWholeNetworkStateOfThePlainEngine) {
  for (kernel_path path : runnable_paths()) {
  SCOPED_TRACE(path_name(path));
  std::mt19937 rng(11);
  for (int trial = 0; trial < 40; ++trial) {
    shape_case c = make_case(rng, 2 + trial % 4, 30, 1 + trial % 7);
    // Every third network has every pair within tolerance, so that the records end with a
    // forward pass that updated nothing.
    if (trial % 3 == 2) c.epsilon = 1.0f;
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    twin_networks nets(c.widths, c.weights, c.beta, c.epsilon);
    ASSERT_NO_FATAL_FAILURE(expect_record_of_plain(c, options_for(1, path), nets));
    auto& [plain, fast] = nets;
    ASSERT_EQ(first_mismatch("ERROR", fast->ERROR->Matrix[0], plain->ERROR->Matrix[0],
                             static_cast<std::size_t>(c.widths.back())),
              "");
  }
  }
}

// The weights of a 20-30-9-25 network (bias nodes included), small but for some huge ones.
using weight_set = std::vector<std::vector<float>>;

struct overflow_case {
  const char* name;
  void (*make_huge)(weight_set& w);
};

void set_row(weight_set& w, int matrix, int row, int cols, float value) {
  auto& m = w[static_cast<std::size_t>(matrix)];
  for (int k = 0; k < cols; ++k) m[static_cast<std::size_t>(row * cols + k)] = value;
}

void set_column(weight_set& w, int matrix, int column, int cols, float value) {
  auto& m = w[static_cast<std::size_t>(matrix)];
  for (std::size_t e = static_cast<std::size_t>(column); e < m.size(); e += static_cast<std::size_t>(cols)) m[e] = value;
}

// Sums out of the float range, where the vector paths leave their fast track: the bias node's
// own sum, which nothing downstream uses, and a hidden sum into a bias node, whose signal then
// is a NaN. Flags, weights and records stay those of the plain engine.
TEST(Trainer, SumsBeyondTheFloatRangeRaiseTheFlagsOfThePlainEngine) {
  const overflow_case cases[] = {
      {"the bias node's net input", [](weight_set& w) { set_row(w, 0, 0, 20, 3.0e38f); }},
      {"an ordinary node's net input", [](weight_set& w) { set_row(w, 0, 3, 20, 3.0e38f); }},
      {"the bias row of a second hidden layer", [](weight_set& w) { set_row(w, 1, 0, 30, 3.0e38f); }},
      // Nodes 1 and 2 of the second hidden layer give exactly 1.0, so the huge weights from
      // them and from the bias node cancel and the outputs keep learning. Their signals, all
      // of one sign, add up beyond the range in the sum into the bias node alone.
      {"a hidden sum into a bias node",
       [](weight_set& w) {
         set_row(w, 1, 1, 30, 1000.0f);
         set_row(w, 1, 2, 30, 1000.0f);
         set_column(w, 2, 0, 9, 3.0e38f);
         set_column(w, 2, 1, 9, -1.5e38f);
         set_column(w, 2, 2, 9, -1.5e38f);
       }},
  };
  const std::vector<int> widths = {20, 30, 9, 25};
  for (kernel_path path : runnable_paths()) {
    SCOPED_TRACE(path_name(path));
    for (const overflow_case& c : cases) {
      SCOPED_TRACE(c.name);
      std::mt19937 rng(3);
      std::uniform_real_distribution<float> small(-0.5f, 0.5f);
      weight_set weights;
      for (std::size_t i = 0; i + 1 < widths.size(); ++i) {
        std::vector<float> w(static_cast<std::size_t>(widths[i]) * static_cast<std::size_t>(widths[i + 1]));
        for (float& v : w) v = small(rng);
        weights.push_back(std::move(w));
      }
      c.make_huge(weights);
      std::vector<float> pair;
      for (int r = 1; r < widths.front(); ++r) pair.push_back(1.0f);
      for (int r = 0; r < widths.back(); ++r) pair.push_back(1.0f);

      twin_networks nets(widths, weights, 0.5f, 0.0f);
      auto& [plain, fast] = nets;
      const int plain_flags = flags_of_stretch(plain.get(), kernel_path::plain, {pair.data()});
      const int fast_flags = flags_of_stretch(fast.get(), path, {pair.data()});
      EXPECT_NE(plain_flags, 0);
      EXPECT_EQ(fast_flags, plain_flags);
      for (std::size_t i = 0; i + 1 < widths.size(); ++i) {
        const std::size_t size = static_cast<std::size_t>(widths[i]) * static_cast<std::size_t>(widths[i + 1]);
        EXPECT_EQ(first_mismatch("W", fast->W[i]->Matrix[0], plain->W[i]->Matrix[0], size), "") << "matrix " << i;
      }
      for (std::size_t l = 1; l < widths.size(); ++l) {
        const auto width = static_cast<std::size_t>(widths[l]);
        EXPECT_EQ(first_mismatch("NET", fast->NET[l]->Matrix[0], plain->NET[l]->Matrix[0], width), "") << "layer " << l;
        EXPECT_EQ(first_mismatch("DELTA", fast->DELTA[l]->Matrix[0], plain->DELTA[l]->Matrix[0], width), "")
            << "layer " << l;
      }
    }
  }
}

struct rounding_case {
  const char* name;
  std::vector<float> weights;  // of one output node, the bias node's first
  std::vector<float> inputs;
};

// Sums where one rounding of w x + sum differs from rounding the double sum to float: the
// double sum is a float tie (ties go to even) while the exact sum lies just off it, in the
// normal range and among the tiny floats; and a tiny partial sum with a bit below the tiny
// floats' spacing, which rounding to 24 significant bits would keep and which would then tip a
// later tie. Every path gives the plain engine's net inputs, for one output and for enough
// outputs that the sums run many blocks at once.
TEST(Trainer, SumsWhoseDoubleIsAFloatTieKeepThePlainRounding) {
  const rounding_case cases[] = {
      // 2^40 + 2^17 plus just under half its float spacing.
      {"a tie between normal floats", {0x1.000002p40f, 0x1.fffffcp7f}, {0x1.000002p8f}},
      // 2^-127 + 2^-149 less just over half the spacing of the tiny floats.
      {"a tie between tiny floats", {0x1.000004p-127f, -0x1.fffffcp-76f}, {0x1.000002p-75f}},
      // 2^-140, then 2^-160 (lost to float rounding), then a step to the tie 2^-117 + 2^-141.
      {"a bit below the tiny floats' spacing", {0x1p-140f, 0x1p-80f, 0x1.fffffep-118f}, {0x1p-80f, 1.0f}},
  };
  for (kernel_path path : runnable_paths()) {
    SCOPED_TRACE(path_name(path));
    for (const rounding_case& c : cases) {
      for (const int outputs : {1, 40}) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << outputs << " outputs");
        const std::vector<int> widths = {static_cast<int>(c.weights.size()), outputs};
        std::vector<float> rows;
        for (int j = 0; j < outputs; ++j) rows.insert(rows.end(), c.weights.begin(), c.weights.end());
        const std::vector<std::vector<float>> weights = {rows};
        test::scoped_network plain(widths, weights);
        test::scoped_network fast(widths, weights);
        for (auto* n : {&plain, &fast}) {
          (*n)->beta = 0.5f;
          (*n)->epsilon = 1.0f;  // within tolerance: the records keep the forward pass
        }
        std::vector<float> pair = c.inputs;
        pair.resize(c.inputs.size() + static_cast<std::size_t>(outputs), 1.0f);
        {
          trainer p(plain.get(), kernel_path::plain);
          trainer f(fast.get(), path);
          EXPECT_EQ(p.train_pair(pair.data()), 1);
          EXPECT_EQ(f.train_pair(pair.data()), 1);
        }
        EXPECT_EQ(first_mismatch("NET", fast->NET[1]->Matrix[0], plain->NET[1]->Matrix[0],
                                 static_cast<std::size_t>(outputs)),
                  "");
      }
    }
  }
}

// A sum whose float chain, abandoned after a tie, passes the float range where the plain sum
// ends exactly on the largest float: 2^127, then 2^103 + 2^73 (1047553 x 2^73 x 1025) whose
// double is the tie 2^127 + 2^103 (to even: 2^127, where one rounding gives 2^127 + 2^104),
// then 2^127 - 2^104. The chain that is redone must leave no flag of the one that was not.
TEST(Trainer, AFloatChainAbandonedAfterATieLeavesNoFlagBehind) {
  const std::vector<float> row = {0x1p127f, 1047553.0f * 0x1p73f, 0x1.fffffcp126f};
  const std::vector<float> inputs = {1025.0f, 1.0f};
  for (kernel_path path : runnable_paths()) {
    for (const int outputs : {1, 16}) {
      SCOPED_TRACE(testing::Message() << path_name(path) << ", " << outputs << " outputs");
      const std::vector<int> widths = {3, outputs};
      std::vector<float> rows;
      for (int j = 0; j < outputs; ++j) rows.insert(rows.end(), row.begin(), row.end());
      twin_networks nets(widths, {rows}, 0.5f, 1.0f);
      auto& [plain, fast] = nets;
      std::vector<float> pair = inputs;
      pair.resize(inputs.size() + static_cast<std::size_t>(outputs), 1.0f);
      EXPECT_EQ(flags_of_stretch(plain.get(), kernel_path::plain, {pair.data()}), 0);
      EXPECT_EQ(flags_of_stretch(fast.get(), path, {pair.data()}), 0);
      EXPECT_EQ(plain->NET[1]->Matrix[0][0], std::numeric_limits<float>::max());
      EXPECT_EQ(first_mismatch("NET", fast->NET[1]->Matrix[0], plain->NET[1]->Matrix[0],
                               static_cast<std::size_t>(outputs)),
                "");
    }
  }
}

// An update can carry weights that were small far beyond them: the first pair's inputs of 4e20
// move the weights by about 8e18, and the second pair's partial sums then pass the float range
// (to infinity, raising the overflow flag) before the next input would bring them back. The
// vector paths must not take their fast sums on the strength of the weights they started with.
TEST(Trainer, SumsCarriedBeyondTheFloatRangeByAnUpdateRaiseThePlainFlags) {
  const std::vector<int> widths = {3, 40};
  const std::vector<std::vector<float>> weights = {std::vector<float>(3 * 40, 2.5e-21f)};
  std::vector<float> first(2 + 40, 1.0f);
  first[0] = first[1] = 4e20f;
  std::vector<float> second = first;
  second[1] = -4e20f;
  for (kernel_path path : runnable_paths()) {
    SCOPED_TRACE(path_name(path));
    twin_networks nets(widths, weights, 1.5f, 0.0f);
    auto& [plain, fast] = nets;
    const int plain_flags = flags_of_stretch(plain.get(), kernel_path::plain, {first.data(), second.data()});
    const int fast_flags = flags_of_stretch(fast.get(), path, {first.data(), second.data()});
    EXPECT_NE(plain_flags & FE_OVERFLOW, 0);
    EXPECT_EQ(fast_flags, plain_flags);
    EXPECT_EQ(first_mismatch("NET", fast->NET[1]->Matrix[0], plain->NET[1]->Matrix[0], 40), "");
    EXPECT_EQ(first_mismatch("W", fast->W[0]->Matrix[0], plain->W[0]->Matrix[0], 3 * 40), "");
  }
}

// The last pair's update of the first layer carries weights beyond the float range (inputs
// of 3e38, a rate of 1e6): its overflow is raised by the time finish_updates returns, though a
// vector path may have held that update back for the next forward pass.
TEST(Trainer, TheLastUpdateRaisesItsFlagsByTheFinish) {
  const std::vector<int> widths = {3, 40, 2};
  const std::vector<std::vector<float>> weights = {std::vector<float>(40 * 3, 1e-39f),
                                                   std::vector<float>(2 * 40, 0.01f)};
  const std::vector<float> pair = {3e38f, 3e38f, 1.0f, 0.0f};
  for (kernel_path path : runnable_paths()) {
    SCOPED_TRACE(path_name(path));
    twin_networks nets(widths, weights, 1e6f, 0.0f);
    auto& [plain, fast] = nets;
    const int plain_flags = flags_of_stretch(plain.get(), kernel_path::plain, {pair.data()});
    const int fast_flags = flags_of_stretch(fast.get(), path, {pair.data()});
    EXPECT_NE(plain_flags & FE_OVERFLOW, 0);
    EXPECT_EQ(fast_flags, plain_flags);
    EXPECT_EQ(first_mismatch("W", fast->W[0]->Matrix[0], plain->W[0]->Matrix[0], 40 * 3), "");
  }
}

// The row into a hidden bias node: its weights of -0 take the sign an update of zero gives,
// which the signs of that pair's own inputs decide (so a path that holds the layer's update
// back must still update the row with the right inputs).
TEST(Trainer, ZeroWeightsIntoABiasNodeTakeTheSignsOfTheirOwnPairsUpdate) {
  const std::vector<int> widths = {3, 30, 2};
  std::mt19937 rng(31);
  std::uniform_real_distribution<float> small(-0.5f, 0.5f);
  std::vector<std::vector<float>> weights = {std::vector<float>(30 * 3), std::vector<float>(2 * 30)};
  for (auto& m : weights)
    for (float& w : m) w = small(rng);
  for (int k = 0; k < 3; ++k) weights[0][static_cast<std::size_t>(k)] = -0.0f;
  const std::vector<std::vector<float>> pairs = {
      {-0.5f, 0.25f, 1.0f, 0.0f}, {0.5f, -0.25f, 0.0f, 1.0f}, {-0.75f, -0.5f, 1.0f, 1.0f}, {0.25f, 0.5f, 0.0f, 0.0f}};
  for (kernel_path path : runnable_paths()) {
    SCOPED_TRACE(path_name(path));
    twin_networks nets(widths, weights, 0.5f, 0.0f);
    auto& [plain, fast] = nets;
    {
      trainer p(plain.get(), kernel_path::plain);
      trainer f(fast.get(), path);
      for (const auto& pair : pairs) {
        p.train_pair(pair.data());
        f.train_pair(pair.data());
      }
    }
    EXPECT_EQ(first_mismatch("W", fast->W[0]->Matrix[0], plain->W[0]->Matrix[0], 30 * 3), "");
  }
}

// A forward pass alone right after training sees every update, the one held back included.
TEST(Trainer, ForwardOnlyAfterTrainingSeesEveryUpdate) {
  for (kernel_path path : runnable_paths()) {
    SCOPED_TRACE(path_name(path));
    std::mt19937 rng(29);
    for (int trial = 0; trial < 20; ++trial) {
      shape_case c = make_case(rng, 2 + trial % 4, trial % 2 ? 120 : 30, 6);
      c.epsilon = 0.0f;
      SCOPED_TRACE(testing::Message() << "trial " << trial);
      twin_networks nets(c.widths, c.weights, c.beta, c.epsilon);
      auto& [plain, fast] = nets;
      trainer p(plain.get(), kernel_path::plain);
      trainer f(fast.get(), path);
      for (std::size_t i = 0; i + 1 < c.pairs.size(); ++i) {
        p.train_pair(c.pairs[i].data());
        f.train_pair(c.pairs[i].data());
        const float* expected = p.forward_only(c.pairs[i + 1].data());
        const float* got = f.forward_only(c.pairs[i + 1].data());
        ASSERT_EQ(first_mismatch("output", got, expected, static_cast<std::size_t>(c.widths.back())), "")
            << "after pair " << i;
      }
    }
  }
}

TEST(Trainer, ForwardOnlyGivesThePlainForwardPassOnEveryPath) {
  for (kernel_path path : runnable_paths()) {
    SCOPED_TRACE(path_name(path));
    std::mt19937 rng(23);
    for (int trial = 0; trial < 30; ++trial) {
      const shape_case c = make_case(rng, 2 + trial % 4, trial % 2 ? 120 : 12, 5);
      SCOPED_TRACE(testing::Message() << "trial " << trial);
      test::scoped_network plain(c.widths, c.weights);
      test::scoped_network fast(c.widths, c.weights);
      trainer f(fast.get(), path);
      const auto inputs = static_cast<std::size_t>(c.widths.front()) - 1;
      for (const auto& pair : c.pairs) {
        plain.set_input({pair.begin(), pair.begin() + static_cast<std::ptrdiff_t>(inputs)});
        forward_propagate(plain.get());
        const float* outputs = f.forward_only(pair.data());
        ASSERT_EQ(first_mismatch("output", outputs, plain->X.back()->Matrix[0],
                                 static_cast<std::size_t>(c.widths.back())),
                  "");
      }
    }
  }
}

TEST(Trainer, ForcedPathIsTheOneUsed) {
  for (kernel_path path : runnable_paths()) {
    force_path(path);
    test::scoped_network n({3, 2});
    trainer t(n.get());
    EXPECT_EQ(t.path(), path);
  }
  force_path(std::nullopt);
}

}  // namespace
}  // namespace synova
