// The trainer's own choice of path and thread count: never a path the processor (or a limit
// standing for a narrower one) lacks, never more threads than it may run, and whatever it
// picks, the plain engine's bits.

#include <optional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/trainer.hpp"
#include "support/bit_compare.hpp"
#include "support/random_networks.hpp"

namespace synova {
namespace {

using test::first_mismatch;

class TrainerChoice : public testing::Test {
 protected:
  void TearDown() override { limit_paths(std::nullopt); }
};

// Networks without bias nodes counted: from a few weights, where the scalar path is fastest,
// to one large enough for several threads to pay.
const std::vector<std::vector<int>> shapes = {
    {3, 4, 1}, {5, 6, 3}, {4, 4, 4, 4}, {9, 17, 8}, {65, 33, 10}, {401, 301, 10},
};

TEST_F(TrainerChoice, NeverAPathThisProcessorLacksAndThePlainBitsWhateverItTakes) {
  for (kernel_path widest : all_paths) {
    if (!path_available(widest)) continue;
    limit_paths(widest);
    SCOPED_TRACE(testing::Message() << "paths up to " << path_name(widest));
    std::mt19937 rng(5);
    for (const auto& widths : shapes) {
      SCOPED_TRACE(testing::Message() << widths.size() << " layers, " << widths[0] << " wide first");
      std::vector<std::vector<float>> weights;
      for (std::size_t i = 0; i + 1 < widths.size(); ++i) {
        std::uniform_real_distribution<float> w(-1.0f, 1.0f);
        weights.emplace_back(static_cast<std::size_t>(widths[i] * widths[i + 1]));
        for (float& v : weights.back()) v = w(rng) / static_cast<float>(widths[i]);
      }
      std::vector<std::vector<float>> pairs(6);
      std::uniform_real_distribution<float> value(0.0f, 1.0f);
      for (auto& p : pairs) {
        p.resize(static_cast<std::size_t>(widths.front() - 1 + widths.back()));
        for (float& v : p) v = value(rng);
      }
      test::twin_networks nets(widths, weights, 0.5f, 0.0f);
      auto& [plain, fast] = nets;
      {
        trainer p(plain.get(), kernel_path::plain);
        trainer f(fast.get());
        EXPECT_TRUE(path_available(f.path()));
        EXPECT_LE(f.path(), widest);
        EXPECT_GE(f.threads(), 1);
        EXPECT_LE(f.threads(), cores_available());
        for (const auto& pair : pairs) EXPECT_EQ(f.train_pair(pair.data()), p.train_pair(pair.data()));
      }
      for (std::size_t i = 0; i + 1 < widths.size(); ++i)
        EXPECT_EQ(first_mismatch("W", fast->W[i]->Matrix[0], plain->W[i]->Matrix[0], weights[i].size()), "")
            << "matrix " << i;
    }
  }
}

// A count asked for is kept on the vector paths; the others run on one thread.
TEST_F(TrainerChoice, AskedCountsAreKeptWhereTheWorkCanBeShared) {
  test::scoped_network n({9, 17, 8});
  for (kernel_path path : test::runnable_paths()) {
    SCOPED_TRACE(path_name(path));
    trainer t(n.get(), trainer_options{.path = path, .threads = 3, .shared_from = 0, .cores = {}});
    EXPECT_EQ(t.path(), path);
    EXPECT_EQ(t.threads(), path == kernel_path::avx2 || path == kernel_path::avx512 ? 3 : 1);
  }
}

}  // namespace
}  // namespace synova
